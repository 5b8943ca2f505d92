# The Windows program (MSVC with C++/WinRT). The UI engine's desktop embedding
# library and the two plugin libraries are found through these variables.
set(VELORA_ENGINE_LIBRARIES "" CACHE STRING "Engine embedding and plugin libraries for the Windows program")
set(VELORA_ENGINE_INCLUDE_DIR "" CACHE PATH "Headers of the engine embedding library")

set(_win ${CMAKE_CURRENT_LIST_DIR})
add_executable(velora WIN32
  ${_win}/main.cpp ${_win}/engine_window.cpp ${_win}/win32_window.cpp ${_win}/utils.cpp ${_win}/task_queue.cpp
  ${_win}/pdf_channel.cpp ${_win}/pdf_render_winrt.cpp ${_win}/screen_channel.cpp ${_win}/runner.rc
  ${PROJECT_SOURCE_DIR}/app/core/desktop_settings_win32.cpp)
target_include_directories(velora PRIVATE ${_win} ${PROJECT_SOURCE_DIR}/app ${VELORA_ENGINE_INCLUDE_DIR})
target_compile_definitions(velora PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
target_link_libraries(velora PRIVATE ${VELORA_ENGINE_LIBRARIES} dwmapi WindowsApp)
set_target_properties(velora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
