velora_test(NAME checklist
  SOURCES notebook_tree_checklist_test.cpp ui/test_environment.cpp
  DEPS velora_checklist)
target_compile_definitions(checklist_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(checklist_test velora_assets)
