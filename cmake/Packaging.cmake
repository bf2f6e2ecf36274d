# Install rules and CPack settings. Include it after the executables are defined (the
# rules skip an executable whose target does not exist) and after quarn_add_icons().
#
#   cmake --install <build> --prefix <dir>     the installed tree
#   cpack --config <build>/CPackConfig.cmake   for the Windows build a portable .zip and
#                                              an NSIS installer
#
# The Linux package is Debian's own build (debian/, dh over these install rules); CPack
# makes none, so that there is one .deb and nothing for two recipes to disagree on.
#
# Sets QUARN_DESKTOP_FILE and QUARN_METAINFO_FILE (the sources that get installed), and
# for the Windows build QUARN_WINDOWS_ZIP and QUARN_WINDOWS_INSTALLER (the packages'
# file names) and QUARN_WINDOWS_PACKAGE_FILES (the files both hold).
#
# On Linux the install also carries the manual pages (compressed at build time, target
# quarn_linux_docs), quarn-resolve's bash, zsh and fish completions, all from res/linux,
# and the message catalogs (cmake/Catalogs.cmake); the copyright file and the changelog
# are debian/'s.
#
# On Windows the executables sit at the top of the package, with the window's English
# satellite libraries (GetQuarnMusicFileENU.dll, ...ENG.dll), beside README.txt,
# LICENSE.txt and THIRD-PARTY-NOTICES.txt (the notices of what is compiled into them,
# from res/win32). The installer's script is res/win32/installer/NSIS.template.in.

include_guard(GLOBAL)
include(GNUInstallDirs)

set(QUARN_PACKAGE_NAME "getquarnmusicfile")
set(QUARN_APP_ID "com.example.quarn.getquarnmusicfile")
set(QUARN_LINUX_RES_DIR "${CMAKE_CURRENT_LIST_DIR}/../res/linux")
cmake_path(NORMAL_PATH QUARN_LINUX_RES_DIR)
set(QUARN_DESKTOP_FILE "${QUARN_LINUX_RES_DIR}/GetQuarnMusicFile.desktop")
set(QUARN_METAINFO_FILE "${QUARN_LINUX_RES_DIR}/${QUARN_APP_ID}.metainfo.xml")

if(WIN32)
    set(bin_dir .)
else()
    set(bin_dir "${CMAKE_INSTALL_BINDIR}")
endif()
set(QUARN_WINDOWS_PACKAGE_FILES "")
# The window's English satellite libraries go beside the program.
foreach(satellite GetQuarnMusicFileENU GetQuarnMusicFileENG)
    if(TARGET ${satellite})
        install(TARGETS ${satellite} LIBRARY DESTINATION .)
        list(APPEND QUARN_WINDOWS_PACKAGE_FILES "${satellite}.dll")
    endif()
endforeach()
foreach(exe GetQuarnMusicFile quarn-resolve)
    if(TARGET ${exe})
        install(TARGETS ${exe} RUNTIME DESTINATION "${bin_dir}")
        if(WIN32)
            list(APPEND QUARN_WINDOWS_PACKAGE_FILES "${exe}.exe")
        elseif(CMAKE_OBJCOPY)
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

    # Debian installs manual pages compressed with gzip -9n (no name, no time stamp, so
    # the same sources give the same bytes).
    find_program(QUARN_GZIP gzip REQUIRED)
    set(docs_dir "${CMAKE_BINARY_DIR}/linux-docs")
    set(doc_sources "")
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

    foreach(exe GetQuarnMusicFile quarn-resolve)
        if(TARGET ${exe})
            install(FILES "${docs_dir}/${exe}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
        endif()
    endforeach()
    if(TARGET quarn-resolve)
        install(FILES "${QUARN_LINUX_RES_DIR}/quarn-resolve.bash-completion"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
                RENAME quarn-resolve)
        install(FILES "${QUARN_LINUX_RES_DIR}/_quarn-resolve"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions")
        install(FILES "${QUARN_LINUX_RES_DIR}/quarn-resolve.fish"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")
    endif()
else()
    # Written as Windows' own editors read text: CR LF line ends and, for the README's
    # Chinese, the UTF-8 mark, without which Notepad on a Chinese system reads GBK.
    # CPack wants the licence while configuring, so both are written then.
    set(docs_dir "${CMAKE_BINARY_DIR}/windows-docs")
    function(_quarn_windows_text source target mark)
        file(READ "${PROJECT_SOURCE_DIR}/${source}" text)
        string(REPLACE "\n" "\r\n" text "${mark}${text}")
        file(WRITE "${docs_dir}/${target}" "${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${source}")
    endfunction()
    string(ASCII 239 187 191 utf8_mark)
    _quarn_windows_text(README.md README.txt "${utf8_mark}")
    _quarn_windows_text(LICENSE LICENSE.txt "")
    _quarn_windows_text(res/win32/THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt "")
    set(QUARN_WINDOWS_LICENSE "${docs_dir}/LICENSE.txt")
    install(FILES "${docs_dir}/README.txt" "${QUARN_WINDOWS_LICENSE}" "${docs_dir}/THIRD-PARTY-NOTICES.txt"
            DESTINATION .)
    list(APPEND QUARN_WINDOWS_PACKAGE_FILES README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)
endif()

if(NOT WIN32)
    return()
endif()

set(CPACK_PACKAGE_NAME "${QUARN_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "GetQuarnMusicFile developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a track page link into the link of its music file")
set(CPACK_PACKAGE_DESCRIPTION "GetQuarnMusicFile fetches a track page and shows the direct link of \
its music file; quarn-resolve does the same on the command line.")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR "ZIP;NSIS")
# The packages' files carry one time and the same rights whoever builds them
# (res/win32/installer/StagedFiles.cmake).
set(CPACK_QUARN_SOURCE_DATE_EPOCH "${QUARN_SOURCE_DATE_EPOCH}")
# A 64-bit build gets a 64-bit installer, which installs into the 64-bit Program Files.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(system_name win64)
    set(CPACK_QUARN_NSIS_TARGET amd64-unicode)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
else()
    set(system_name win32)
    set(CPACK_QUARN_NSIS_TARGET x86-unicode)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
endif()
# The installer's name says what it is (res/win32/installer/CPackOptions.cmake).
set(CPACK_PACKAGE_FILE_NAME "GetQuarnMusicFile-${PROJECT_VERSION}-${system_name}")
set(QUARN_WINDOWS_ZIP "${CPACK_PACKAGE_FILE_NAME}.zip")
set(QUARN_WINDOWS_INSTALLER "${CPACK_PACKAGE_FILE_NAME}-setup.exe")
set(installer_dir "${CMAKE_CURRENT_LIST_DIR}/../res/win32/installer")
cmake_path(NORMAL_PATH installer_dir)
set(CPACK_PROJECT_CONFIG_FILE "${installer_dir}/CPackOptions.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${installer_dir}/StagedFiles.cmake")
set(CPACK_MODULE_PATH "${installer_dir}")
set(CPACK_RESOURCE_FILE_LICENSE "${QUARN_WINDOWS_LICENSE}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "GetQuarnMusicFile")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "GetQuarnMusicFile")
set(CPACK_NSIS_PACKAGE_NAME "GetQuarnMusicFile")
set(CPACK_NSIS_DISPLAY_NAME "GetQuarnMusicFile")
set(CPACK_NSIS_INSTALLED_ICON_NAME "GetQuarnMusicFile.exe")
set(CPACK_NSIS_MUI_ICON "${QUARN_ICON_ICO}")
set(CPACK_NSIS_MUI_UNIICON "${QUARN_ICON_ICO}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" CPACK_QUARN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

include(CPack)
