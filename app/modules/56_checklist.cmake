# The notebook checklist: the library's folder tree with tick boxes, for the
# screens that choose notebooks.
velora_module(NAME checklist
  SOURCES screens/library/notebook_tree_checklist.cpp
  DEPS velora_ui_extra velora_library velora_models Qt6::Widgets)
