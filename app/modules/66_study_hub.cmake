# The home view's study tab and the lists of saved material.
velora_module(NAME study_hub
  SOURCES screens/study/study_hub.cpp
  DEPS velora_math_screens velora_study_review velora_study_screen velora_study_material velora_study_tools velora_ask_notes velora_share_flow velora_trash_screen velora_account_screens velora_tours
       velora_shell_parts velora_ui_extra velora_ui velora_trash velora_library velora_account velora_language
       velora_core Qt6::Widgets QCoro6::Core)
