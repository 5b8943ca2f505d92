# The mind-map model and its layout.
velora_test(NAME mind_map
  SOURCES mind_map_test.cpp ui/test_environment.cpp
  DEPS velora_mind_map)
target_compile_definitions(mind_map_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(mind_map_test velora_assets)

# The view, its canvas, outline, details sheet and full-screen page.
velora_test(NAME mind_map_view
  SOURCES mind_map_view_test.cpp ui/test_environment.cpp
  DEPS velora_mind_map)
target_compile_definitions(mind_map_view_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(mind_map_view_test velora_assets)
