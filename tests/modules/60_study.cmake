velora_test(NAME study
  SOURCES
    study_service_test.cpp
    study/connections_test.cpp
    study/knowledge_test.cpp
    study/page_selection_test.cpp
    study/study_quality_test.cpp
    study/spaced_review_test.cpp
  DEPS velora_study)
