# velora-settings writes the app's settings file (the server, its certificate
# and the web site); scripts/run.sh uses it for the local server.
add_executable(velora-settings ${CMAKE_CURRENT_LIST_DIR}/settings_tool.cpp)
target_link_libraries(velora-settings PRIVATE velora_app_settings Qt6::Core)
set_target_properties(velora-settings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
