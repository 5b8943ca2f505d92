velora_test(NAME ui_extra
  SOURCES
    ui_extra/visual_components_test.cpp ui_extra/disclosure_components_test.cpp ui_extra/screenshots_test.cpp
    screens/editor/ink_controls_test.cpp
  DEPS velora_ui_extra)
