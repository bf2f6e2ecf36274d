# The libcurl the Linux programs link: always the system's shared library, so that its
# security updates reach the programs without a rebuild.
include_guard(GLOBAL)

find_package(CURL REQUIRED)
add_library(quarn_curl INTERFACE)
target_link_libraries(quarn_curl INTERFACE CURL::libcurl)
