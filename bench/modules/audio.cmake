# Processor time of recording and playback on the test sound device.
if(TARGET velora_alsa_device)
  velora_bench(NAME audio SOURCES audio_bench.cpp DEPS velora_audio velora_alsa_device)
endif()
