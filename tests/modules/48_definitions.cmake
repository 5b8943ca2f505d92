velora_test(NAME definitions
  SOURCES definitions_test.cpp ui/test_environment.cpp
  DEPS velora_definitions velora_test_server)
