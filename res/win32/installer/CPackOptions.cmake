# CPack's settings per package. The installer's name ends in -setup: beside the zip of
# the same name, and once downloaded, it must not be taken for the program itself.
if(CPACK_GENERATOR STREQUAL "NSIS")
    string(APPEND CPACK_PACKAGE_FILE_NAME "-setup")
endif()

# A zip entry's time is local time: packed in UTC, the zip is the same wherever it is
# made (StagedFiles.cmake gives the files their time).
set(ENV{TZ} UTC)
