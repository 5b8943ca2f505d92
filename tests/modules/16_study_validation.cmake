# The checks of study material and the logistics filter, below both programs.
velora_test(NAME study_validation
  SOURCES common/study/study_validation_test.cpp common/study/study_quality_test.cpp
  DEPS velora_study_validation)
