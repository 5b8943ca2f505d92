# The device link: discovery of tablets, the tablet's HTTP and WebSocket
# protocol, and captures of the screen through the runner's channel.
velora_module(NAME link
  SOURCES link/link_client.cpp link/screen_service.cpp
  DEPS velora_app_channels velora_office velora_app_core velora_core
       Qt6::Network Qt6::WebSockets Qt6::Gui Qt6::Concurrent QCoro6::Core)
# The screen "Conectar con la tablet": pairing, slides and the live page.
velora_module(NAME link_screen
  SOURCES link/link_screen.cpp
  DEPS velora_link velora_ink_canvas velora_file_dialogs velora_files velora_shell_parts velora_ui_extra velora_ui velora_models
       velora_language velora_core Qt6::Widgets QCoro6::Core)
