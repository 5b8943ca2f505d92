velora_test(NAME core
  SOURCES core/json_test.cpp core/date_time_test.cpp core/files_test.cpp core/files_windows_test.cpp
  DEPS velora_core)
