# The material viewer with its format switcher, the connections of a set's
# pages and the concept network.
velora_module(NAME study_material
  SOURCES screens/study/study_material.cpp screens/study/reading_text.cpp screens/study/concept_network.cpp
  DEPS velora_mind_map velora_study_practice velora_quiz_game velora_study_review velora_study_tools velora_editor velora_listen_button velora_definitions velora_account_screens velora_study_client
       velora_pages velora_shell_parts velora_ui velora_library velora_language velora_models velora_core Qt6::Widgets
       QCoro6::Core)
