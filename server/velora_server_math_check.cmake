# The check of a student's own resolution: the engine's part, and its route.
target_sources(velora_math_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/math_check.h ${CMAKE_CURRENT_LIST_DIR}/math_check_checker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_rules.h ${CMAKE_CURRENT_LIST_DIR}/math_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_check_lines.h ${CMAKE_CURRENT_LIST_DIR}/math_check_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_check_reading.h ${CMAKE_CURRENT_LIST_DIR}/math_check_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_check_checker.h ${CMAKE_CURRENT_LIST_DIR}/math_check_steps.cpp ${CMAKE_CURRENT_LIST_DIR}/math_check_say.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_check_sets.h ${CMAKE_CURRENT_LIST_DIR}/math_check_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_worked.h ${CMAKE_CURRENT_LIST_DIR}/math_worked.cpp ${CMAKE_CURRENT_LIST_DIR}/math_worked_result.h
  ${CMAKE_CURRENT_LIST_DIR}/math_worked_words.h ${CMAKE_CURRENT_LIST_DIR}/math_worked_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_check_words.h ${CMAKE_CURRENT_LIST_DIR}/math_check_words.cpp)
target_sources(velora_server_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/math_check_route.h ${CMAKE_CURRENT_LIST_DIR}/math_check_route.cpp)
