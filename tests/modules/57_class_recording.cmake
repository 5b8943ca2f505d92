# Class recording in the editor, on the paced ALSA test device.
if(NOT WIN32)
  velora_test(NAME class_recording
    SOURCES screens/editor/class_recording_test.cpp
    DEPS velora_class_recording velora_trash_screen velora_alsa_device)
  # ... and inside the editor screen.
  velora_test(NAME editor_recording
    SOURCES screens/editor/editor_recording_test.cpp
    DEPS velora_editor velora_alsa_device)
endif()
