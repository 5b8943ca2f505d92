velora_module(NAME channel
  SOURCES channel/encodable_value.cpp channel/standard_codec.cpp channel/messenger.cpp channel/method_channel.cpp
  DEPS Qt6::Core)
