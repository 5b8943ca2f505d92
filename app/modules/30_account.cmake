velora_module(NAME account
  SOURCES account_service.h account_service.cpp https_client.h https_client.cpp
  DEPS velora_app_settings velora_app_core velora_core Qt6::Network QCoro6::Network QCoro6::Core Boost::headers)
