# Builds the Windows packages with CPack into OUT and checks that the portable zip holds
# exactly FILES in one folder named like the zip.
#
#   cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DOUT=<dir> -DZIP=<name.zip>
#         -DFILES=<a;b;...> -P BuildPackages.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed (${status}): makensis comes with Debian's nsis package")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${OUT}/${ZIP}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${OUT}/${ZIP}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
string(REGEX REPLACE "\\.zip$" "" folder "${ZIP}")
list(TRANSFORM FILES PREPEND "${folder}/" OUTPUT_VARIABLE expected)
list(SORT listing)
list(SORT expected)
if(NOT listing STREQUAL expected)
    message(FATAL_ERROR "${ZIP} holds\n  ${listing}\ninstead of\n  ${expected}")
endif()
message(STATUS "${ZIP}: ${listing}")
