# The application's side of the runner's channels: awaitable method calls.
velora_module(NAME app_channels
  SOURCES channel/app_channels.cpp
  DEPS velora_channel velora_core QCoro6::Core)
