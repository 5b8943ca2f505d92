# Class recording in the editor: the recording and player state of an open
# notebook, and the record control, listen control and player bar over it.
velora_module(NAME class_recording
  SOURCES screens/editor/class_recording.cpp screens/editor/recording_controls.cpp
  DEPS velora_recordings velora_trash velora_ui_extra velora_ui velora_language velora_core
       Qt6::Widgets QCoro6::Core)
