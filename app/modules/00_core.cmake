velora_module(NAME core
  SOURCES core/json.cpp core/json_reader.cpp core/json_read.cpp core/date_time.cpp core/clock.cpp core/files.cpp core/files_windows.cpp
    core/timers.cpp core/route_result.cpp
  DEPS Qt6::Core QCoro6::Core Boost::json)
