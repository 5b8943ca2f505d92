velora_test(NAME shell
  SOURCES shell_fixture.h main_test.cpp onboarding/setup_screen_test.cpp screens/home/home_screen_test.cpp
    shell_screenshots_test.cpp
  DEPS velora_shell velora_test_server)

# The real program with the real application library, under a private X
# server that the test's own main starts.
if(TARGET velora_runner)
  add_executable(app_program_test app_program_test.cpp)
  target_include_directories(app_program_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(app_program_test PRIVATE velora_x_test_main velora_x_server velora_test_main velora_runner velora_library)
  velora_test_code(app_program_test)
  velora_path_definitions(app_program_test PRIVATE
    VELORA_APP_SO="$<TARGET_FILE:velora_app>" VELORA_PROGRAM="$<TARGET_FILE:velora>"
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_DEFAULT_ASSET_DIR="${VELORA_ASSET_DIR}")
  add_dependencies(app_program_test velora_app velora)
  gtest_discover_tests(app_program_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endif()
