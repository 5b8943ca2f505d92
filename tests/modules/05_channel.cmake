velora_test(NAME channel
  SOURCES channel/standard_codec_test.cpp channel/method_channel_test.cpp
  DEPS velora_channel)
