velora_test(NAME tours
  SOURCES tour/tours_test.cpp
  DEPS velora_tours velora_library)

# The library tour over the real home view and library screen.
velora_test(NAME home_tour
  SOURCES tour/home_tour_test.cpp
  DEPS velora_shell)
