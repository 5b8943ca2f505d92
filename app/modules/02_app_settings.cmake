# Where the app finds its server, the certificate to trust and the web site:
# read at start from the environment, the settings file and, last, these
# build settings.
set(VELORA_WEB_URL "" CACHE STRING "The product's web site (privacy page and other links)")
velora_module(NAME app_settings
  SOURCES app_settings.h app_settings.cpp
  DEPS velora_core Qt6::Network)
target_compile_definitions(velora_app_settings PRIVATE
  "VELORA_SERVER_URL=\"${VELORA_SERVER_URL}\"" "VELORA_WEB_URL=\"${VELORA_WEB_URL}\"")
