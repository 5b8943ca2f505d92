# The desktop's appearance and motion settings, shared by the program's window
# and the application library: the settings portal over D-Bus here, the
# registry and system parameters on Windows.
if(WIN32)
  velora_module(NAME desktop_settings
    SOURCES core/desktop_settings.cpp core/desktop_settings_windows.cpp core/desktop_settings_win32.cpp
    DEPS Qt6::Core)
else()
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  velora_module(NAME desktop_settings
    SOURCES core/desktop_settings.cpp core/desktop_settings_portal.cpp
    DEPS Qt6::Core Qt6::DBus)
endif()
