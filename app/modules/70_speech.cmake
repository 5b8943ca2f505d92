# Speech: reading aloud, dictation and the transcription of recordings, each
# job in a child process of the speech engine (the system's speech classes
# through PowerShell on Windows, the speech host below elsewhere).
velora_module(NAME speech
  SOURCES windows/child_process.cpp windows/powershell.cpp windows/speech_engine.cpp windows/speech_scripts.cpp
    windows/windows_speech.cpp windows/windows_transcription.cpp speech_service.cpp
  DEPS velora_audio velora_files velora_models velora_core Qt6::Core QCoro6::Core)

# The read-aloud button.
velora_module(NAME listen_button
  SOURCES screens/editor/listen_button.cpp
  DEPS velora_speech velora_ui velora_language velora_core Qt6::Widgets QCoro6::Core)

if(NOT WIN32)
  # The speech host "velora-speech" beside the application library: espeak-ng
  # reads aloud, pocketsphinx recognises, ALSA plays and records.
  pkg_check_modules(VELORA_SPEECH_ENGINES REQUIRED espeak-ng pocketsphinx alsa)
  # Debian's pocketsphinx.pc names an include folder that the packages do not make.
  set(_speech_includes "")
  foreach(_dir ${VELORA_SPEECH_ENGINES_INCLUDE_DIRS})
    if(EXISTS ${_dir})
      list(APPEND _speech_includes ${_dir})
    endif()
  endforeach()
  add_library(velora_speech_host STATIC
    windows/speech_host/wav.cpp windows/speech_host/sound.cpp windows/speech_host/synth.cpp
    windows/speech_host/recognizer.cpp)
  target_include_directories(velora_speech_host PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_include_directories(velora_speech_host SYSTEM PRIVATE ${_speech_includes})
  target_link_libraries(velora_speech_host PUBLIC ${VELORA_SPEECH_ENGINES_LINK_LIBRARIES})
  set_target_properties(velora_speech_host PROPERTIES AUTOMOC OFF)
  add_executable(velora-speech windows/speech_host/main.cpp)
  set_target_properties(velora-speech PROPERTIES AUTOMOC OFF)
  target_link_libraries(velora-speech PRIVATE velora_speech_host)
  set_target_properties(velora-speech PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELORA_DATA_DIR})
  add_dependencies(velora_speech velora-speech)
endif()

# The note editor's speech: transcription of class recordings and dictation
# into the page text.
velora_module(NAME page_speech
  SOURCES page_speech.cpp
  DEPS velora_speech velora_recognition velora_library velora_audio velora_models velora_core QCoro6::Core)
