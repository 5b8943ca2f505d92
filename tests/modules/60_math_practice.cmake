# Practice and the check of one's own work, against a scripted study peer on
# loopback, with their screenshots.
velora_test(NAME math_practice
  SOURCES math/math_practice_test.cpp ui/test_environment.cpp
  DEPS velora_math_screens velora_library velora_test_server)
