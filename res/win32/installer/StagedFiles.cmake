# Run by CPack between staging the files and packing them (CPACK_PRE_BUILD_SCRIPTS):
# every staged file and folder gets the release's time, and rights that the builder's
# umask had no part in. The zip and the installer record both.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "${CPACK_QUARN_SOURCE_DATE_EPOCH}")
endif()
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -depth -exec touch -h -d "@${epoch}" {} +
    COMMAND_ERROR_IS_FATAL ANY)
