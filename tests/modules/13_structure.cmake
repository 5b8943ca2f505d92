# The arrows between the modules, read from the sources and module files.
velora_test(NAME structure
  SOURCES structure_test.cpp
  DEPS velora_core)
