velora_test(NAME ui
  SOURCES ui/widget_fixture.h ui/components_test.cpp
  DEPS velora_ui)
