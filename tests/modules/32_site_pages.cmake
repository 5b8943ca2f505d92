# The web-site pages of velora-server on their plain HTTP loopback port.
velora_test(NAME site_pages
  SOURCES server/site_pages_test.cpp
  DEPS velora_server_lib velora_test_server)
