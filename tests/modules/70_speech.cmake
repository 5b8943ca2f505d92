# Speech: the PowerShell scripts, the services over the engine's protocol, and
# the speech host on espeak-ng and pocketsphinx.
if(TARGET velora_speech_host)
  velora_test(NAME speech
    SOURCES windows/powershell_test.cpp windows/speech_services_test.cpp windows/speech_host_test.cpp
    DEPS velora_speech velora_speech_host
    TIMEOUT 600)
endif()
if(TARGET velora_speech_host AND TARGET velora_listen_button)
  velora_test(NAME listen_button
    SOURCES screens/editor/listen_button_test.cpp
    DEPS velora_listen_button velora_speech_host)
endif()
if(TARGET velora_speech_host AND TARGET velora_page_speech)
  velora_test(NAME page_speech
    SOURCES page_speech_test.cpp
    DEPS velora_page_speech velora_speech_host
    TIMEOUT 300)
endif()
# Speech inside the editor screen, with stand-ins for the microphone and the
# recogniser and playback on the paced ALSA test device.
if(NOT WIN32)
  velora_test(NAME editor_speech
    SOURCES screens/editor/editor_speech_test.cpp ui/test_environment.cpp
    DEPS velora_editor velora_alsa_device)
endif()
