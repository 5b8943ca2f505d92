# The study engine's formats and checks: page sources and signatures, text
# parts, validation of prepared material, the logistics filter and notices,
# stable text hashes, review card states. Free of widgets: the server links it.
velora_module(NAME study
  SOURCES
    study_repository.cpp
    study_service.cpp
    study/connections.cpp
    study/study_quality.cpp
    study/spaced_review.cpp
  DEPS velora_search velora_models velora_core Qt6::Core)
