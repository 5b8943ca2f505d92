velora_test(NAME definitions
  SOURCES definitions_test.cpp ui/test_environment.cpp
  DEPS velora_definitions velora_test_server)
target_compile_definitions(definitions_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(definitions_test velora_assets)
