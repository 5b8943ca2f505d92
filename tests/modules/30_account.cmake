# Peers of the account and study server for every test that talks to it: the
# scripted TLS peer and the fixture that runs velora-server.
add_library(velora_test_server STATIC
  support/tls_peer.h support/tls_peer.cpp support/study_server.h support/study_server.cpp)
target_link_libraries(velora_test_server PUBLIC velora_test_main Qt6::Network)
target_compile_definitions(velora_test_server PRIVATE "VELORA_SERVER_EXE=\"$<TARGET_FILE:velora-server>\"")
add_dependencies(velora_test_server velora-server)

velora_test(NAME account
  SOURCES account_service_test.cpp
  DEPS velora_account velora_test_server)

velora_test(NAME server
  SOURCES server/http_test.cpp server/routes_test.cpp server/server_test.cpp
  DEPS velora_server_lib velora_test_server)
