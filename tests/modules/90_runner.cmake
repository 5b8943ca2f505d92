# The program's channels and window; the display tests start their own X server.
if(TARGET velora_runner)
  velora_test(NAME runner
    SOURCES runner/channel_harness.cpp runner/pdf_channel_test.cpp
    DEPS velora_runner
    TIMEOUT 600)
endif()
