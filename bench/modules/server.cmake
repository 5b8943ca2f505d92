# velora-server under load over TLS (declared with the server fixture in tests/modules/30_account.cmake).
if(TARGET velora_test_server)
  velora_bench(NAME server SOURCES server_bench.cpp DEPS velora_account velora_server_lib velora_test_server)
endif()
