# The app's settings (server, certificate, web site), the program that writes
# them, and what the request routine does with them.
velora_test(NAME app_settings
  SOURCES app_settings_test.cpp
  DEPS velora_app_settings velora_account velora_test_server)
target_compile_definitions(app_settings_test PRIVATE "VELORA_SETTINGS_EXE=\"$<TARGET_FILE:velora-settings>\"")
add_dependencies(app_settings_test velora-settings)
