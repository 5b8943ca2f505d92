velora_test(NAME core
  SOURCES common/core/json_test.cpp common/core/date_time_test.cpp common/core/files_test.cpp common/core/files_windows_test.cpp
  DEPS velora_core)
