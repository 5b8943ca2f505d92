velora_test(NAME account_screens
  SOURCES account_screens_fixture.h screens/account/sign_in_dialog_test.cpp screens/account/profile_screen_test.cpp
    screens/account/recovery_screen_test.cpp screens/account/admin_users_screen_test.cpp profile_screenshots_test.cpp
    notices_test.cpp screens/home/announcements_test.cpp ${PROJECT_SOURCE_DIR}/bench/support/semester_library.cpp
  DEPS velora_account_screens velora_library velora_test_server)
# The licence page reads the fonts' notices and the sign-in card shows the mark.
