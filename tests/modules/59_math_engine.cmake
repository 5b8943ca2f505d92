# The server's math engine in process, with real velora-math helpers.
velora_test(NAME math_engine
  SOURCES server/math_engine_test.cpp
  DEPS velora_math_engine)
target_compile_definitions(math_engine_test PRIVATE "VELORA_MATH_EXE=\"$<TARGET_FILE:velora-math>\"")
add_dependencies(math_engine_test velora-math)
# The math routes of the real server over TLS, and the math page data against it.
velora_test(NAME server_math
  SOURCES server/math_routes_test.cpp ui/test_environment.cpp
  DEPS velora_math_data velora_test_server)
add_dependencies(server_math_test velora_assets velora-math)
target_compile_definitions(server_math_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
