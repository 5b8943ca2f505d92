velora_test(NAME study
  SOURCES
    study/connections_test.cpp
    study/knowledge_test.cpp
    study/page_selection_test.cpp
    study/spaced_review_test.cpp
  DEPS velora_study)
