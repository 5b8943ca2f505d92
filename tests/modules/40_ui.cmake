velora_test(NAME ui
  SOURCES
    ui/test_environment.cpp ui/widget_fixture.h ui/tokens_test.cpp ui/components_test.cpp
    ui/text_field_test.cpp ui/overlays_test.cpp ui/navigator_test.cpp ui/screenshots_test.cpp ui/text_block_test.cpp
  DEPS velora_ui)
