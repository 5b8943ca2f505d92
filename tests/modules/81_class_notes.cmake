# Class notes and gaps against the real study server.
velora_test(NAME class_notes
  SOURCES class_notes_test.cpp ui/test_environment.cpp
  DEPS velora_class_notes velora_test_server)
target_compile_definitions(class_notes_test PRIVATE STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study"
  VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(class_notes_test velora_assets velora-server)

# The two buttons of the editor's transcript sheet, with screenshots.
velora_test(NAME class_notes_editor
  SOURCES screens/editor/class_notes_editor_test.cpp ui/test_environment.cpp
  DEPS velora_editor velora_class_notes velora_test_server)
target_compile_definitions(class_notes_editor_test PRIVATE STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study"
  VELORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(class_notes_editor_test velora_assets velora-server)
