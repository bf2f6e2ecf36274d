# What keeps a build's output the same whoever makes it from the same sources: no build
# folder, no clock and no umask may reach a file that ships.
#
# Sets QUARN_SOURCE_DATE_EPOCH, the time every shipped file carries: SOURCE_DATE_EPOCH
# when the environment sets it (as Debian's builders do), else the last commit's time,
# else the time of this tree's top CMakeLists.txt (a source archive keeps it).
include_guard(GLOBAL)

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(QUARN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    set(commit_time "")
    if(GIT_FOUND)
        execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_status ERROR_QUIET)
        if(NOT git_status EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
            set(commit_time "")
        endif()
    endif()
    if(commit_time)
        set(QUARN_SOURCE_DATE_EPOCH "${commit_time}")
    else()
        file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" QUARN_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()
message(STATUS "Shipped files carry the time ${QUARN_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")

# The folders of the sources and of the build go into debug information, into __FILE__
# and, through the debug information, into the GNU build id; mapped, neither does. The
# build folder is mapped last because GCC tries the last map first, and it may lie
# inside the sources.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()

# A Windows executable's header and resource directory hold the link's time; the linker
# takes SOURCE_DATE_EPOCH instead when it is set.
if(WIN32 AND NOT CMAKE_CXX_LINKER_LAUNCHER)
    set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${QUARN_SOURCE_DATE_EPOCH}")
endif()

# Folders that installing makes get these rights whatever the umask (files get theirs
# from install() itself).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
