# Small views shared by the root view, setup, home and the account screens:
# the loading spinner, icon and mark views, centred rows, plain user text and
# the motion effect.
velora_module(NAME shell_parts
  SOURCES screens/home/shell_parts.cpp
  DEPS velora_ui velora_core Qt6::Widgets)
