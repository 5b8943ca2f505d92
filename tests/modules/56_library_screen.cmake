# The library screen, its screenshots on the semester library (the benchmarks'
# corpus, compiled in).
velora_test(NAME library_screen
  SOURCES library_screen_test.cpp library_screen_screenshots_test.cpp ui/test_environment.cpp
          ${PROJECT_SOURCE_DIR}/bench/support/semester_library.cpp
  DEPS velora_library_screen)
