# Install rules and CPack settings. Include it after the executables are defined (the
# rules skip an executable whose target does not exist) and after quarn_add_icons().
#
#   cmake --install <build> --prefix <dir>     the installed tree
#   cpack --config <build>/CPackConfig.cmake   a .deb on Linux, a .zip for the Windows build
#
# Sets QUARN_DESKTOP_FILE and QUARN_METAINFO_FILE (the sources that get installed).

include_guard(GLOBAL)
include(GNUInstallDirs)

set(QUARN_APP_ID "example.quarn.GetQuarnMusicFile")
set(QUARN_LINUX_RES_DIR "${CMAKE_CURRENT_LIST_DIR}/../res/linux")
cmake_path(NORMAL_PATH QUARN_LINUX_RES_DIR)
set(QUARN_DESKTOP_FILE "${QUARN_LINUX_RES_DIR}/GetQuarnMusicFile.desktop")
set(QUARN_METAINFO_FILE "${QUARN_LINUX_RES_DIR}/${QUARN_APP_ID}.metainfo.xml")

foreach(exe GetQuarnMusicFile quarn-resolve)
    if(TARGET ${exe})
        install(TARGETS ${exe} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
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
endif()

set(CPACK_PACKAGE_NAME "getquarnmusicfile")
set(CPACK_PACKAGE_VERSION "1.0.0.1")
set(CPACK_PACKAGE_VENDOR "GetQuarnMusicFile developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns a track page link into the link of its music file")
set(CPACK_PACKAGE_DESCRIPTION "GetQuarnMusicFile fetches a track page and shows the direct link of \
its music file; quarn-resolve does the same on the command line.")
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
    # dpkg-shlibdeps (dpkg-dev) reads the libraries the executables link.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
