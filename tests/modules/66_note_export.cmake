# Page rendering for export and the note export screen.
velora_test(NAME note_export
  SOURCES export/note_export_test.cpp ui/test_environment.cpp
  DEPS velora_note_export)
target_compile_definitions(note_export_test PRIVATE VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(note_export_test velora_assets)
