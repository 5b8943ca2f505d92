# The study screen: choosing a notebook or group and its pages, reviewing
# their text, starting a preparation and following it.
velora_module(NAME study_screen
  SOURCES screens/study/study_screen.cpp screens/study/study_screen_views.cpp screens/study/study_screen_groups.cpp
    screens/study/study_review.cpp
  DEPS velora_preparation_progress velora_study_client velora_checklist velora_trash_screen velora_account_screens
       velora_screens velora_recognition velora_pages velora_shell_parts velora_ui_extra velora_ui velora_trash
       velora_library velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
