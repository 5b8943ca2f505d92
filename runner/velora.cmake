# The program `velora`: one structure on both platforms. The files in runner/
# are shared (the Qt main window, the channels, their reply queue, the PDF
# helper's driver); runner/linux/ and runner/windows/ implement the same small
# interfaces (command_line.h, native_window.h, global_hotkey.h,
# screen_capture.h, pdf_render.h) for X11 and for Win32.

set(_shared_sources
  engine_window.cpp pdf_channel.cpp pdf_process.cpp screen_channel.cpp task_queue.cpp title_bar_theme.cpp)
list(TRANSFORM _shared_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

if(WIN32)
  set(_platform ${CMAKE_CURRENT_LIST_DIR}/windows)
  set(_platform_sources ${_platform}/command_line.cpp ${_platform}/global_hotkey.cpp
    ${_platform}/native_window.cpp ${_platform}/screen_capture.cpp)
  set(_platform_libs dwmapi user32 gdi32 shell32)
  # The Windows Runtime's PDF, imaging and recognition (C++/WinRT: the
  # Windows SDK has its headers for MSVC; other compilers name theirs).
  set(VELORA_CPPWINRT_INCLUDE_DIR "" CACHE PATH "C++/WinRT headers, when the compiler does not find them itself")
  set(_render_sources ${_platform}/pdf_render_winrt.cpp)
  set(_render_libs WindowsApp ole32)
else()
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  pkg_check_modules(VELORA_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-randr)
  set(_platform ${CMAKE_CURRENT_LIST_DIR}/linux)
  set(_platform_sources ${_platform}/command_line.cpp ${_platform}/global_hotkey.cpp
    ${_platform}/native_window.cpp ${_platform}/screen_capture.cpp)
  set(_platform_libs Qt6::DBus PkgConfig::VELORA_XCB)
  set(_render_sources ${_platform}/pdf_render.cpp)
  set(_render_libs Qt6::Pdf velora_page_png)
endif()

# The PDF engine and text recognition, run by the helper program velora-pdf.
add_library(velora_pdf_render STATIC ${CMAKE_CURRENT_LIST_DIR}/pdf_render.cpp ${_render_sources})
target_include_directories(velora_pdf_render PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_pdf_render PUBLIC velora_ocr velora_core Qt6::Gui ${_render_libs})
if(VELORA_CPPWINRT_INCLUDE_DIR)
  target_include_directories(velora_pdf_render PRIVATE ${VELORA_CPPWINRT_INCLUDE_DIR})
endif()

# One PDF request per process, beside the program (pdf_process.h).
add_executable(velora-pdf ${CMAKE_CURRENT_LIST_DIR}/pdf_helper_main.cpp)
target_link_libraries(velora-pdf PRIVATE velora_pdf_render)
set_target_properties(velora-pdf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Everything but main(), so that tests can drive the window and the channels.
add_library(velora_runner STATIC ${_shared_sources} ${_platform_sources})
target_include_directories(velora_runner PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_runner PUBLIC velora_pdf_render velora_channel velora_core velora_desktop_settings
  Qt6::Widgets Qt6::Pdf ${_platform_libs})
# Programs and tests that serve the PDF channel from the build tree find the
# helper there; whatever links the runner builds it first. Only the file that
# reads the path gets it, so the others compile the same in every clone.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pdf_process.cpp PROPERTIES
  COMPILE_DEFINITIONS VELORA_PDF_HELPER_BUILT="$<TARGET_FILE:velora-pdf>")
add_dependencies(velora_runner velora-pdf)

if(WIN32)
  # A GUI program, with its icon, version and manifest (asInvoker, PerMonitorV2).
  add_executable(velora WIN32 ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${_platform}/runner.rc)
else()
  add_executable(velora ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
endif()
target_link_libraries(velora PRIVATE velora_runner)
# data/ (with app.so) sits beside the program.
set_target_properties(velora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
