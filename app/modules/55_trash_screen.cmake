# The trash screen and the moved-to-trash message with its undo.
velora_module(NAME trash_screen
  SOURCES screens/trash/trash_screen.cpp
  DEPS velora_trash velora_search velora_ui_extra velora_ui velora_library velora_language velora_core
       Qt6::Widgets QCoro6::Core)
