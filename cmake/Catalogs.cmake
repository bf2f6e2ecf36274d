# The message catalogs: po/LANG.po (Chinese sources, a language's texts) compiled by
# msgfmt into LOCALE_DIR/LANG/LC_MESSAGES/DOMAIN.mo under the build tree, which the
# build's programs are pointed at through QUARN_LOCALEDIR, and installed under the
# system's locale folder. The Windows build carries the English catalog as a resource.
find_program(QUARN_MSGFMT msgfmt REQUIRED)
set(QUARN_TEXT_DOMAIN getquarnmusicfile)
set(QUARN_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
set(QUARN_LANGUAGES en)

set(QUARN_CATALOGS)
foreach(language IN LISTS QUARN_LANGUAGES)
    set(po ${PROJECT_SOURCE_DIR}/po/${language}.po)
    set(mo ${QUARN_LOCALE_DIR}/${language}/LC_MESSAGES/${QUARN_TEXT_DOMAIN}.mo)
    add_custom_command(OUTPUT ${mo}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARN_LOCALE_DIR}/${language}/LC_MESSAGES
        COMMAND ${QUARN_MSGFMT} --check --output-file=${mo} ${po}
        DEPENDS ${po}
        COMMENT "Compiling the ${language} message catalog"
        VERBATIM)
    list(APPEND QUARN_CATALOGS ${mo})
    if(NOT WIN32)
        include(GNUInstallDirs)
        install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
    endif()
endforeach()
add_custom_target(quarn_catalogs ALL DEPENDS ${QUARN_CATALOGS})
set(QUARN_CATALOG_EN ${QUARN_LOCALE_DIR}/en/LC_MESSAGES/${QUARN_TEXT_DOMAIN}.mo)
