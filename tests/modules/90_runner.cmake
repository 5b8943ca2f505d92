# The program's channels and window. Tests that need a display start their own
# X server (Xvfb), so every test process has a private one.
if(TARGET velora_runner)
  # A stand-in application library, in a folder of its own; the program loads
  # it through VELORA_APP_LIBRARY.
  add_library(velora_test_app SHARED runner/test_app/test_app.cpp)
  target_link_libraries(velora_test_app PRIVATE velora_channel Qt6::Widgets)
  set_target_properties(velora_test_app PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/runner/test_app CXX_VISIBILITY_PRESET hidden)

  velora_test(NAME runner
    SOURCES runner/channel_harness.cpp runner/pdf_channel_test.cpp
      runner/screen_channel_test.cpp runner/program_test.cpp support/session_bus.cpp
    DEPS velora_runner velora_x_server
    TIMEOUT 600)
endif()

# The Windows program and the application's Windows code, compiled with the
# MinGW cross compiler against the same Qt, QCoro and Boost headers.
if(NOT WIN32)
  add_test(NAME runner_windows_compile COMMAND bash ${PROJECT_SOURCE_DIR}/runner/windows/check_windows.sh
    "$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,:>"
    "$<JOIN:$<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>,:>"
    "${Boost_INCLUDE_DIRS}")
  # It runs for minutes on a cold compiler cache: a high cost starts it first
  # in a parallel run rather than last and alone. It compiles two or more
  # files at once, so it counts as two of ctest's parallel slots: on two cores
  # it would otherwise run beside another test, three processes on two cores.
  set_tests_properties(runner_windows_compile PROPERTIES TIMEOUT 300 COST 1000 PROCESSORS 2)
endif()
