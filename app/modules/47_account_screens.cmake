# The account screens shared by setup, home and the study screens: the
# sign-in dialog and the access gate, the terms checkbox and initials, and
# the link launcher.
set(VELORA_WEB_URL "" CACHE STRING "The product's web site (privacy page and other links)")
velora_module(NAME account_screens
  SOURCES sign_in_dialog.cpp profile_screen.cpp url_launcher.cpp
  DEPS velora_ui velora_account velora_language velora_core Qt6::Widgets QCoro6::Core)
target_compile_definitions(velora_account_screens PRIVATE "VELORA_WEB_URL=\"${VELORA_WEB_URL}\"")
