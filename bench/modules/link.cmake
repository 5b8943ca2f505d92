# The device link against the fake tablet on loopback.
if(TARGET velora_semester)
  velora_bench(NAME link SOURCES link_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/fake_tablet.cpp
    DEPS velora_semester velora_link_screen Qt6::WebSockets ZLIB::ZLIB)
  target_include_directories(link_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
