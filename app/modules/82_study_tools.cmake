# The study tools built on prepared glossaries: making a notebook's glossary a
# few blocks at a time, its coverage line, and the career concepts screen.
velora_module(NAME study_tools
  SOURCES screens/study/glossary.cpp screens/study/career_concepts.cpp
  DEPS velora_editor velora_share_flow velora_account_screens velora_study_client velora_shell_parts velora_ui
       velora_library velora_search velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
