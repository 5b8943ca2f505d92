# The quiz game with its grid of answer options; the review screens share
# the grid.
velora_module(NAME quiz_game
  SOURCES screens/study/quiz_game.cpp
  DEPS velora_study_client velora_account_screens velora_shell_parts velora_ui_extra velora_ui velora_library velora_language velora_models
       velora_core Qt6::Widgets QCoro6::Core)
