velora_test(NAME preparation_progress
  SOURCES study/preparation_progress_test.cpp
  DEPS velora_preparation_progress velora_test_server)
