# The check of one's own work with real velora-math helpers, in process.
velora_test(NAME math_check
  SOURCES server/math_check_test.cpp
  DEPS velora_math_engine)
target_compile_definitions(math_check_test PRIVATE "VELORA_MATH_EXE=\"$<TARGET_FILE:velora-math>\""
  "MATH_TEST_DATA=\"${PROJECT_SOURCE_DIR}/tests/data/math\"")
add_dependencies(math_check_test velora-math)
