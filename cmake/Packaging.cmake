# Install rules and CPack settings. Include it after the executables are defined (the
# rules skip an executable whose target does not exist) and after quarn_add_icons().
#
#   cmake --install <build> --prefix <dir>     the installed tree
#   cpack --config <build>/CPackConfig.cmake   a .deb on Linux, a .zip for the Windows build
#
# Sets QUARN_DESKTOP_FILE and QUARN_METAINFO_FILE (the sources that get installed).
#
# On Linux the package also carries what Debian asks of one: the copyright file, the
# changelog and the manual pages (compressed at build time, target quarn_linux_docs),
# and quarn-resolve's bash completion, all from res/linux.

include_guard(GLOBAL)
include(GNUInstallDirs)

set(QUARN_PACKAGE_NAME "getquarnmusicfile")
set(QUARN_APP_ID "example.quarn.GetQuarnMusicFile")
set(QUARN_LINUX_RES_DIR "${CMAKE_CURRENT_LIST_DIR}/../res/linux")
cmake_path(NORMAL_PATH QUARN_LINUX_RES_DIR)
set(QUARN_DESKTOP_FILE "${QUARN_LINUX_RES_DIR}/GetQuarnMusicFile.desktop")
set(QUARN_METAINFO_FILE "${QUARN_LINUX_RES_DIR}/${QUARN_APP_ID}.metainfo.xml")

foreach(exe GetQuarnMusicFile quarn-resolve)
    if(TARGET ${exe})
        install(TARGETS ${exe} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
        if(NOT WIN32 AND CMAKE_OBJCOPY)
            # Stripped as Debian strips, the compilers' notes too.
            install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${exe}\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()")
        endif()
    endif()
endforeach()

if(NOT WIN32)
    install(FILES "${QUARN_DESKTOP_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${QUARN_METAINFO_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
    if(QUARN_ICONS_TARGET)
        install(DIRECTORY "${QUARN_ICON_HICOLOR_DIR}/"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor"
                FILES_MATCHING PATTERN "*.png")
        install(FILES "${QUARN_ICON_SVG}"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    endif()

    # Debian installs changelogs and manual pages compressed with gzip -9n (no name,
    # no time stamp, so the same sources give the same bytes).
    find_program(QUARN_GZIP gzip REQUIRED)
    set(docs_dir "${CMAKE_BINARY_DIR}/linux-docs")
    set(doc_sources "changelog")
    foreach(exe GetQuarnMusicFile quarn-resolve)
        if(TARGET ${exe})
            list(APPEND doc_sources "${exe}.1")
        endif()
    endforeach()
    set(compressed "")
    foreach(doc IN LISTS doc_sources)
        add_custom_command(OUTPUT "${docs_dir}/${doc}.gz"
            COMMAND "${CMAKE_COMMAND}" -E copy "${QUARN_LINUX_RES_DIR}/${doc}" "${docs_dir}/${doc}"
            COMMAND "${QUARN_GZIP}" -9nf "${docs_dir}/${doc}"
            DEPENDS "${QUARN_LINUX_RES_DIR}/${doc}"
            COMMENT "Compressing ${doc}"
            VERBATIM)
        list(APPEND compressed "${docs_dir}/${doc}.gz")
    endforeach()
    add_custom_target(quarn_linux_docs ALL DEPENDS ${compressed})

    set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${QUARN_PACKAGE_NAME}")
    install(FILES "${QUARN_LINUX_RES_DIR}/copyright" "${docs_dir}/changelog.gz" DESTINATION "${doc_dir}")
    foreach(exe GetQuarnMusicFile quarn-resolve)
        if(TARGET ${exe})
            install(FILES "${docs_dir}/${exe}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
        endif()
    endforeach()
    if(TARGET quarn-resolve)
        install(FILES "${QUARN_LINUX_RES_DIR}/quarn-resolve.bash-completion"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
                RENAME quarn-resolve)
    endif()
endif()

set(CPACK_PACKAGE_NAME "${QUARN_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "GetQuarnMusicFile developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a track page link into the link of its music file")
set(CPACK_PACKAGE_DESCRIPTION "GetQuarnMusicFile fetches a track page and shows the direct link of \
its music file; quarn-resolve does the same on the command line.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR "ZIP")
else()
    set(CPACK_GENERATOR "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
    set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "GetQuarnMusicFile maintainers <maintainers@quarn.example>")
    set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
    set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
    # Lines of at most 80 columns; the summary comes first.
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "GetQuarnMusicFile fetches the page of a track on the music site and shows\n"
        "the direct link of the track's music file, ready to copy. It reads the page\n"
        "only up to the line that names the file and downloads nothing else.\n"
        "\n"
        "quarn-resolve does the same on the command line, for scripts and batches:\n"
        "page addresses from its arguments or standard input, one link a line or\n"
        "JSON, several pages at once.")
    # dpkg-shlibdeps (dpkg-dev) reads the libraries the executables link; what the
    # window loads at run time is named here: Qt's translations of its own texts and
    # a font with the window's Chinese characters.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(TARGET GetQuarnMusicFile)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
    endif()
endif()

include(CPack)
