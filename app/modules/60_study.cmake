# The study engine's formats and checks: page sources and signatures, text
# parts, validation of prepared material, review card states.
velora_module(NAME study
  SOURCES study_repository.cpp study_service.cpp study/spaced_review.cpp
  DEPS velora_models velora_core Qt6::Core)
