# Class notes and gaps against the real study server.
velora_test(NAME class_notes
  SOURCES screens/study/class_notes_test.cpp ui/test_environment.cpp
  DEPS velora_class_notes velora_test_server)

# The two buttons of the editor's transcript sheet, with screenshots.
velora_test(NAME class_notes_editor
  SOURCES screens/editor/class_notes_editor_test.cpp ui/test_environment.cpp
  DEPS velora_editor velora_class_notes velora_test_server)
