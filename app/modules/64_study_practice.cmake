# Practising a flashcard set: the deck of cards turned one at a time, and
# written answers graded by the study server.
velora_module(NAME study_practice
  SOURCES screens/study/flashcards.cpp screens/study/written_answers.cpp
  DEPS velora_study_review velora_study_client velora_study velora_shell_parts velora_ui_extra velora_ui velora_library velora_language velora_models velora_core
       Qt6::Widgets QCoro6::Core)
