velora_module(NAME account
  SOURCES account_service.h account_service.cpp
  DEPS velora_core Qt6::Network QCoro6::Network QCoro6::Core)
# The server's base URL is fixed when the app is built; empty means "not configured".
target_compile_definitions(velora_account PRIVATE "VELORA_SERVER_URL=\"${VELORA_SERVER_URL}\"")
