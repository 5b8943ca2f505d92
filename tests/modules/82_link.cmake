# The fake tablet, compiled once for its program and the tests.
add_library(velora_fake_tablet_peer STATIC support/fake_tablet.cpp)
target_include_directories(velora_fake_tablet_peer PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(velora_fake_tablet_peer PUBLIC velora_models velora_core Qt6::Network Qt6::WebSockets Qt6::Gui
  ZLIB::ZLIB)
velora_test_code(velora_fake_tablet_peer)
# The fake tablet as a program of its own: in another network namespace, or
# sending more than a test process should hold.
add_executable(velora_fake_tablet support/fake_tablet_main.cpp)
target_link_libraries(velora_fake_tablet PRIVATE velora_fake_tablet_peer)

# The device link: its protocol against the fake tablet over loopback, the
# screen service against a stand-in runner, and the screen.
velora_test(NAME link
  SOURCES link/link_client_test.cpp link/screen_service_test.cpp link/link_screen_test.cpp
          ui/test_environment.cpp
  DEPS velora_link_screen velora_fake_tablet_peer Qt6::WebSockets ZLIB::ZLIB)

# The real program under a private X server with the fake tablet on loopback.
if(TARGET velora_runner)
  add_executable(link_program_test link/link_program_test.cpp)
  target_include_directories(link_program_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(link_program_test PRIVATE velora_x_test_main velora_x_server velora_fake_tablet_peer
    velora_test_main velora_runner velora_link velora_library velora_models Qt6::WebSockets ZLIB::ZLIB)
  velora_test_code(link_program_test)
  velora_path_definitions(link_program_test PRIVATE
    VELORA_APP_SO="$<TARGET_FILE:velora_app>" VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VELORA_DEFAULT_ASSET_DIR="${VELORA_ASSET_DIR}")
  add_dependencies(link_program_test velora_app velora)
  gtest_discover_tests(link_program_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endif()
