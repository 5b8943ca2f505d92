velora_test(NAME preparation_progress
  SOURCES screens/study/preparation_progress_test.cpp
  DEPS velora_preparation_progress velora_test_server)
