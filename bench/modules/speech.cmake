# Transcription of a spoken class recording through the speech host.
if(TARGET velora_speech_host)
  velora_bench(NAME speech SOURCES speech_bench.cpp DEPS velora_speech velora_speech_host)
  # The spoken recordings are shared with the tests.
  target_include_directories(speech_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(speech_bench velora-speech)
endif()
