# The study engine's formats and checks: validation of prepared material, the
# logistics filter and notices, stable text hashes, review card states, the
# points of a quiz answer and the questions a quiz run draws on.
# Free of widgets and of the network: the server links it.
velora_module(NAME study
  SOURCES
    study_service.cpp
    study/connections.cpp
    study/knowledge.cpp
    study/page_selection.cpp
    study/study_quality.cpp
    study/spaced_review.cpp
    study/glossary_hash.cpp
    study/quiz_scoring.cpp
    study/session_questions.cpp
  DEPS velora_text velora_models velora_core Qt6::Core)
