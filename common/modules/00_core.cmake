# The foundations of both programs: the JSON writer and readers, errors, the
# clock and random seams, local date-times and atomic files.
velora_common_module(NAME core
  SOURCES core/json.cpp core/json_reader.cpp core/json_read.cpp core/date_time.cpp core/clock.cpp core/files.cpp
    core/files_windows.cpp
  DEPS Qt6::Core QCoro6::Core Boost::json)
