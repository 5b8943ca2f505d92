# Word definitions: the encyclopedia lookup, the definition sheet and the
# "Definir" entry of selectable text.
velora_module(NAME definitions
  SOURCES definitions.cpp
  DEPS velora_shell_parts velora_account_screens velora_search velora_library velora_ui velora_account
       velora_language velora_models velora_core Qt6::Network Qt6::Widgets QCoro6::Network QCoro6::Core)
