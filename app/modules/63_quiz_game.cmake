# The quiz game's pieces that the review screens share: the grid of answer
# options and the points of one answer.
velora_module(NAME quiz_game
  SOURCES study/quiz_scoring.cpp study/quiz_game.cpp
  DEPS velora_ui_extra velora_ui velora_core Qt6::Widgets)
