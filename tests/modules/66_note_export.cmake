# Page rendering for export and the note export screen.
velora_test(NAME note_export
  SOURCES export/note_export_test.cpp ui/test_environment.cpp
  DEPS velora_note_export)
