# The audio service and class recordings. The ALSA tests run on a paced
# device of our own that ALSA loads by path, so no sound card is needed.
velora_test(NAME audio
  SOURCES audio_service_test.cpp recording_playback_test.cpp
  DEPS velora_recordings velora_language)

if(NOT WIN32)
  find_package(ALSA REQUIRED)
  add_library(velora_alsa_clock MODULE support/alsa_clock_pcm.cpp)
  # ALSA's plugin entry point carries its version only when built as PIC.
  target_compile_definitions(velora_alsa_clock PRIVATE PIC)
  target_link_libraries(velora_alsa_clock PRIVATE ALSA::ALSA)
  set_target_properties(velora_alsa_clock PROPERTIES
    PREFIX "lib" OUTPUT_NAME asound_module_pcm_velora_clock
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/alsa)

  add_library(velora_alsa_device STATIC support/alsa_device.cpp)
  target_include_directories(velora_alsa_device PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  velora_path_definitions(velora_alsa_device PRIVATE
    VELORA_ALSA_CLOCK_PLUGIN="$<TARGET_FILE:velora_alsa_clock>")
  target_link_libraries(velora_alsa_device PUBLIC velora_audio Qt6::Core ALSA::ALSA)
  add_dependencies(velora_alsa_device velora_alsa_clock)

  # A process that records until it is killed.
  add_executable(audio_child support/audio_child.cpp)
  target_link_libraries(audio_child PRIVATE velora_audio)
  set_target_properties(audio_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  velora_test(NAME audio_alsa
    SOURCES windows/mci_alsa_test.cpp recording_adoption_test.cpp
    DEPS velora_recordings velora_alsa_device)
endif()
