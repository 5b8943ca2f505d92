velora_test(NAME study_review
  SOURCES screens/study/study_session_test.cpp screens/study/daily_review_test.cpp screens/study/exam_plans_test.cpp
    study/exam_run_test.cpp study/review_road_test.cpp study/review_screenshots_test.cpp study/quiz_run_test.cpp
    study/quiz_screenshots_test.cpp ui/test_environment.cpp
  DEPS velora_study_review velora_study_hub velora_study_client velora_share_package velora_test_server)
