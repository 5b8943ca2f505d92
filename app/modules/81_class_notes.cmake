# Class notes and the gaps of a page against a class recording: their
# requests to the study server, the gaps sheet and the new text pages.
velora_module(NAME class_notes
  SOURCES screens/study/class_notes.cpp
  DEPS velora_share_flow velora_study_client velora_shell_parts velora_ui_extra velora_ui velora_library velora_language
       velora_models velora_core Qt6::Widgets QCoro6::Core)
