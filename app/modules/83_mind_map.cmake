# Mind maps made from study items: the tree with its cross links and its
# left-to-right layout; the view with its pan-and-zoom canvas, the outline,
# the details sheet of an idea and the full-screen page.
velora_module(NAME mind_map
  SOURCES mind_map.cpp screens/study/mind_map_view.cpp
  DEPS velora_study velora_shell_parts velora_ui_extra velora_ui velora_models velora_core Qt6::Widgets
       QCoro6::Core)
