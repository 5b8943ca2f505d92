# The account screens: the sign-in dialog and the access gate, the terms
# checkbox and initials, the profile tab with its preferences, backup and
# trash entries, password recovery, the owner's user administration, the
# licence page, and the link launcher.
velora_module(NAME account_screens
  SOURCES
    screens/account/sign_in_dialog.cpp screens/account/profile_screen.cpp screens/account/recovery_screen.cpp
    screens/account/admin_users_screen.cpp screens/account/licenses_page.cpp screens/account/account_parts.cpp
    url_launcher.cpp notices.cpp screens/home/notices_screen.cpp screens/home/announcements.cpp
  DEPS velora_tours velora_share_flow velora_trash_screen velora_shell_parts velora_ui_extra velora_ui velora_account
       velora_library velora_language velora_core Qt6::Widgets QCoro6::Core)
