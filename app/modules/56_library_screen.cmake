# The shared naming and deletion dialogs.
velora_module(NAME screens
  SOURCES screens/screens.cpp
  DEPS velora_ui velora_language velora_core Qt6::Widgets QCoro6::Core)

# The library screen (the home view's first tab): greeting, buttons, search
# with its results, the folder and notebook grid, and the menus, chooser and
# dialogs of its actions.
velora_module(NAME library_screen
  SOURCES
    screens/library/library_screen.cpp screens/library/library_cards.cpp screens/library/library_actions.cpp
  DEPS velora_study_material velora_editor velora_study_screen velora_link_screen velora_text_screen velora_note_export velora_import_options velora_screens velora_definitions velora_trash_screen velora_share_flow velora_shell_parts velora_ui_extra
       velora_ui velora_pages velora_trash velora_search velora_library velora_account velora_language
       velora_models velora_core Qt6::Widgets QCoro6::Core)
