# Review and practice: quiz runs with their attempt history, the daily review
# of the spaced-review cards, and the exam plans.
velora_module(NAME study_review
  SOURCES screens/study/study_session.cpp screens/study/daily_review.cpp screens/study/exam_plans.cpp
  DEPS velora_quiz_game velora_study velora_account_screens velora_screens velora_trash_screen velora_checklist velora_shell_parts
       velora_trash velora_ui_extra velora_ui velora_library velora_language velora_models velora_core
       Qt6::Widgets QCoro6::Core)
