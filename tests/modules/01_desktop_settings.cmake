# The desktop settings reader against a stand-in settings portal on a private
# session bus (the program's title-bar tests use the same stand-in).
if(NOT WIN32)
  add_executable(velora_fake_portal support/fake_portal.cpp)
  target_link_libraries(velora_fake_portal PRIVATE Qt6::DBus)
  set_target_properties(velora_fake_portal PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/support)

  velora_test(NAME desktop_settings
    SOURCES core/desktop_settings_test.cpp support/session_bus.cpp
    DEPS velora_desktop_settings)
endif()
