velora_test(NAME account_screens
  SOURCES sign_in_dialog_test.cpp profile_screen_test.cpp
  DEPS velora_account_screens velora_library velora_test_server)
