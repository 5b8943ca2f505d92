# Mind maps made from study items: the tree with its cross links and its
# left-to-right layout.
velora_module(NAME mind_map
  SOURCES mind_map.cpp
  DEPS velora_study velora_ui_extra velora_ui velora_models velora_core Qt6::Widgets)
