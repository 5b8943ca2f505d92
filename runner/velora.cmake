# The program `velora`: runner/linux on Linux, runner/windows on Windows.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
  return()
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
pkg_check_modules(VELORA_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-randr)
pkg_check_modules(VELORA_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
find_package(OpenMP REQUIRED COMPONENTS CXX)

# Everything but main(), so that tests can drive the window and the channels.
add_library(velora_runner STATIC
  linux/command_line.cpp linux/engine_window.cpp linux/global_hotkey.cpp linux/pdf_channel.cpp
  linux/pdf_render.cpp linux/screen_capture.cpp linux/screen_channel.cpp linux/title_bar_theme.cpp
  linux/task_queue.cpp linux/x11_window.cpp)
target_include_directories(velora_runner PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_runner PUBLIC velora_channel velora_core velora_desktop_settings Qt6::Widgets Qt6::Pdf Qt6::DBus
  PkgConfig::VELORA_XCB PkgConfig::VELORA_TESSERACT)
# Recognition's thread teams are sized to the free processors (pdf_render.cpp).
target_link_libraries(velora_runner PRIVATE OpenMP::OpenMP_CXX)

add_executable(velora linux/main.cpp)
target_link_libraries(velora PRIVATE velora_runner)
# data/ (with app.so) sits beside the program.
set_target_properties(velora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
