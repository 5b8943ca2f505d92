# Class recordings: the audio service speaks multimedia command strings, run
# by the system's interface on Windows and by an ALSA layer elsewhere; the
# adoption of recordings cut short by a crash, and the editor's rules for
# playing recordings along the ink.
if(WIN32)
  set(_audio_platform windows/mci_windows.cpp windows/mci_win32.cpp)
  set(_audio_libs "")
else()
  find_package(ALSA REQUIRED)
  find_package(Threads REQUIRED)
  set(_audio_platform windows/mci_alsa.cpp)
  set(_audio_libs ALSA::ALSA Threads::Threads)
endif()
velora_module(NAME audio
  SOURCES audio_service.cpp windows/windows_audio.cpp windows/wav_file.cpp windows/platform_advice.cpp ${_audio_platform}
  DEPS velora_files velora_core Qt6::Core Qt6::Concurrent QCoro6::Core ${_audio_libs})

velora_module(NAME recordings
  SOURCES recording_adoption.cpp recording_playback.cpp
  DEPS velora_audio velora_trash velora_library velora_models velora_core)
