# Recognition runs through the runner's real PDF channel and Tesseract.
if(TARGET velora_runner)
  velora_test(NAME recognition
    SOURCES windows/windows_ocr_test.cpp recognition_service_test.cpp runner/channel_harness.cpp
    DEPS velora_recognition velora_runner Qt6::Pdf)
endif()
