# The window's translations for the Qt build.
#
#   quarn_add_qt_translations(<program>)
#
# Compiles every res/qt/translations/<program>_<language>.ts with lrelease (Debian:
# qt6-l10n-tools) into a .qm in the calling folder, which must be the program's own
# (where the program finds it in the build tree), and installs it where the package's program looks
# (QUARN_TRANSLATIONS_INSTALL_DIR). The sources' language, Chinese, needs none.
function(quarn_add_qt_translations program)
    find_program(QUARN_LRELEASE NAMES lrelease-qt6 lrelease HINTS /usr/lib/qt6/bin
                 DOC "Qt 6's lrelease (Debian package qt6-l10n-tools)" REQUIRED)
    file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/res/qt/translations/${program}_*.ts")
    set(compiled "")
    foreach(source IN LISTS sources)
        get_filename_component(name "${source}" NAME_WE)
        set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.qm")
        add_custom_command(OUTPUT "${output}"
            COMMAND "${QUARN_LRELEASE}" -silent "${source}" -qm "${output}"
            DEPENDS "${source}"
            COMMENT "Compiling ${name}.qm"
            VERBATIM)
        list(APPEND compiled "${output}")
    endforeach()
    add_custom_target(${program}_translations ALL DEPENDS ${compiled})
    add_dependencies(${program} ${program}_translations)
    install(FILES ${compiled} DESTINATION "${QUARN_TRANSLATIONS_INSTALL_DIR}")
endfunction()
