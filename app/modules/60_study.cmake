# The study engine: the library's study text and retrieval for questions,
# connections between pages, which pages a run prepares, review card states,
# the points of a quiz answer and the questions a quiz run draws on, on the
# checks of common/study. Free of widgets and of the network.
velora_module(NAME study
  SOURCES
    study/connections.cpp
    study/knowledge.cpp
    study/page_selection.cpp
    study/spaced_review.cpp
    study/quiz_scoring.cpp
    study/session_questions.cpp
    study/attempt_record.cpp
    study/ask_exchange.cpp
  DEPS velora_study_validation velora_stable_hash velora_text velora_models velora_core Qt6::Core)
