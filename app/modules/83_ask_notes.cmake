# Questions about the notes: the conversation screen, its stored history and
# its requests to the study server.
velora_module(NAME ask_notes
  SOURCES screens/study/ask_notes.cpp
  DEPS velora_editor velora_account_screens velora_study_client velora_study velora_shell_parts velora_ui_extra
       velora_ui velora_library velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
