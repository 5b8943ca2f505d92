# The app's settings (server, certificate, web site), the program that writes
# them, and what the request routine does with them.
velora_test(NAME app_settings
  SOURCES app_settings_test.cpp
  DEPS velora_app_settings velora_account velora_test_server)
