# The application's side of the runner's channels: awaitable method calls, and
# the languages that text recognition on the ink channel reads in.
velora_module(NAME app_channels
  SOURCES channel/app_channels.cpp windows/ocr_languages.cpp
  DEPS velora_channel velora_core QCoro6::Core)
