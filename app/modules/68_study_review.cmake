# Review and practice: quiz runs with their attempt history, the daily review
# of the spaced-review cards, and the exam plans.
velora_module(NAME study_review
  SOURCES study_session.cpp
  DEPS velora_quiz_game velora_study velora_core Qt6::Core)
