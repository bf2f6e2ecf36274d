# The resources and the entry of the Windows executable.
#
#   quarn_add_win32_resources(<target>)
#
# Compiles GetQuarnMusicFile.rc into <target> (icon group from quarn_add_icons(), the
# main window's template, the framework's strings, the version record and the manifest)
# and links the framework's WinMain.
#
#   quarn_add_win32_english_satellites(<program> <abbreviation>...)
#
# Adds, per abbreviation, the resource-only library <program><abbreviation>.dll beside
# the program: the same resource script in its English edition (QUARN_ENGLISH_EDITION),
# which the program loads at start-up when the user's language has that abbreviation.
set(QUARN_WIN32_RES_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(_quarn_win32_resource_script target)
    set(rc "${QUARN_WIN32_RES_DIR}/GetQuarnMusicFile.rc")
    target_sources(${target} PRIVATE "${rc}")
    # windres looks for included files and the icon along these.
    target_include_directories(${target} PRIVATE
        "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/res" "${QUARN_WIN32_RES_DIR}"
        "${QUARN_ICON_DIR}")
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS
        "${QUARN_ICON_ICO};${QUARN_WIN32_RES_DIR}/GetQuarnMusicFile.exe.manifest;${QUARN_WIN32_RES_DIR}/FrameworkStrings.rc;${PROJECT_SOURCE_DIR}/res/MainDialog.rc;${PROJECT_SOURCE_DIR}/res/MainDialog.inc;${PROJECT_SOURCE_DIR}/src/framework/FrameworkStrings.inc")
    add_dependencies(${target} ${QUARN_ICONS_TARGET})
endfunction()

function(quarn_add_win32_resources target)
    _quarn_win32_resource_script(${target})
    target_link_libraries(${target} PRIVATE quarn_framework_win32_main)
endfunction()

function(quarn_add_win32_english_satellites program)
    foreach(abbreviation IN LISTS ARGN)
        set(target ${program}${abbreviation})
        add_library(${target} MODULE)
        _quarn_win32_resource_script(${target})
        target_compile_definitions(${target} PRIVATE QUARN_ENGLISH_EDITION)
        # Resources only: no code, no entry point, no runtime.
        set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX)
        target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0)
    endforeach()
endfunction()
