# The note editor: the editor screen with its page viewer and page surface,
# the page rail and arrows, the pages and bookmarks sheets and going to a page,
# the tool bar, text mode, dictation and transcription of recordings.
velora_module(NAME editor
  SOURCES
    screens/editor/editor_screen.cpp screens/editor/editor_navigation.cpp screens/editor/page_viewer.cpp
    screens/editor/page_rail.cpp screens/editor/editor_toolbar.cpp screens/editor/editor_tool_menus.cpp
    screens/editor/writing_settings.cpp
    screens/editor/editor_speech.cpp screens/editor/editor_typing.cpp screens/editor/page_menu.cpp screens/editor/editor_page_actions.cpp
  DEPS velora_reading velora_math_screens velora_study_screen velora_screens velora_text_screen velora_tours velora_note_export velora_trash_screen velora_page_speech velora_class_notes velora_shell_parts velora_class_recording velora_ink_text_box velora_recognition velora_ink_canvas velora_ui_extra velora_ui velora_pages velora_study velora_library
       velora_language velora_models velora_core Qt6::Widgets QCoro6::Core)
