# The program `velora`: runner/linux on Linux, runner/windows on Windows.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
  return()
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
pkg_check_modules(VELORA_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-randr)
pkg_check_modules(VELORA_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
find_package(OpenMP REQUIRED COMPONENTS CXX)

# The PDF engine and text recognition, run by the helper program velora-pdf.
add_library(velora_pdf_render STATIC linux/pdf_render.cpp)
target_include_directories(velora_pdf_render PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_pdf_render PUBLIC velora_core Qt6::Gui Qt6::Pdf PkgConfig::VELORA_TESSERACT)
# Recognition's thread teams are sized to the free processors (pdf_render.cpp).
target_link_libraries(velora_pdf_render PRIVATE OpenMP::OpenMP_CXX)

# One PDF request per process, beside the program (linux/pdf_process.h).
add_executable(velora-pdf linux/pdf_helper_main.cpp)
target_link_libraries(velora-pdf PRIVATE velora_pdf_render)
set_target_properties(velora-pdf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Everything but main(), so that tests can drive the window and the channels.
add_library(velora_runner STATIC
  linux/command_line.cpp linux/engine_window.cpp linux/global_hotkey.cpp linux/pdf_channel.cpp
  linux/pdf_process.cpp linux/screen_capture.cpp linux/screen_channel.cpp linux/title_bar_theme.cpp
  linux/task_queue.cpp linux/x11_window.cpp)
target_include_directories(velora_runner PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_runner PUBLIC velora_pdf_render velora_channel velora_core velora_desktop_settings
  Qt6::Widgets Qt6::Pdf Qt6::DBus PkgConfig::VELORA_XCB)
# Programs and tests that serve the PDF channel from the build tree find the
# helper there; whatever links the runner builds it first.
target_compile_definitions(velora_runner PRIVATE VELORA_PDF_HELPER_BUILT="$<TARGET_FILE:velora-pdf>")
add_dependencies(velora_runner velora-pdf)

add_executable(velora linux/main.cpp)
target_link_libraries(velora PRIVATE velora_runner)
# data/ (with app.so) sits beside the program.
set_target_properties(velora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
