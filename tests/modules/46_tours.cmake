velora_test(NAME tours
  SOURCES tour/tours_test.cpp
  DEPS velora_tours velora_library)
