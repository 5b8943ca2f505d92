# The web-site pages that velora-server serves over plain HTTP on loopback.
# (Included after velora_server.cmake, which makes the library: the files are
# taken in name order.)
target_sources(velora_server_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/site_pages.h ${CMAKE_CURRENT_LIST_DIR}/site_pages.cpp)
