# Peers of the account and study server for every test that talks to it: the
# scripted TLS peer and the fixture that runs velora-server.
find_package(OpenSSL REQUIRED)
add_library(velora_test_server STATIC
  support/tls_peer.h support/tls_peer.cpp support/study_server.h support/study_server.cpp
  support/load_client.h support/load_client.cpp)
target_link_libraries(velora_test_server PUBLIC velora_test_main velora_account Qt6::Network Boost::headers OpenSSL::SSL)
velora_path_definitions(velora_test_server PRIVATE "VELORA_SERVER_EXE=\"$<TARGET_FILE:velora-server>\""
  PUBLIC VELORA_POSTGRES_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/postgres.sh")

# One private PostgreSQL server for every case of a ctest run that needs it
# (support/test_postgres.h), stopped when the run ends.
set(_velora_pg_connection ${CMAKE_BINARY_DIR}/test-postgres/connection)
add_test(NAME postgres_start COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/postgres.sh ctest-start ${_velora_pg_connection})
add_test(NAME postgres_stop COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/postgres.sh ctest-stop ${_velora_pg_connection})
set_tests_properties(postgres_start PROPERTIES FIXTURES_SETUP postgres TIMEOUT 200)
set_tests_properties(postgres_stop PROPERTIES FIXTURES_CLEANUP postgres)
add_dependencies(velora_test_server velora-server)

velora_test(NAME account
  SOURCES account_service_test.cpp
  DEPS velora_account velora_test_server)

# The store and route tests run on SQLite and on a private PostgreSQL server
# (support/test_postgres.h); only when PostgreSQL is not installed are those
# cases skipped, saying why.
# SQLite itself, beside Qt's driver of it: the store's tests fill the disk
# under a database through a file layer of their own (server/store_fixture.h).
find_package(SQLite3 REQUIRED)
velora_test(NAME server
  SOURCES server/http_test.cpp server/routes_test.cpp server/store_test.cpp server/server_test.cpp
    server/parts_test.cpp
  DEPS velora_server_lib velora_test_server SQLite::SQLite3
  PROPERTIES FIXTURES_REQUIRED postgres)

# Floods, slow clients and attackers on many addresses against the real
# server; bounded, it stops by itself. They time a person's calls, so they
# run alone, not beside the rest of the suite.
velora_test(NAME server_load TIMEOUT 400
  SOURCES server/load_test.cpp server/attack_test.cpp
  DEPS velora_account velora_test_server
  PROPERTIES RUN_SERIAL TRUE)

velora_test(NAME server_study
  SOURCES server/study_generator_test.cpp server/study_quiz_options_test.cpp server/study_routes_test.cpp server/study_server_test.cpp
    server/study_notes_test.cpp server/study_glossary_test.cpp server/study_grade_test.cpp server/study_ask_test.cpp
    server/study_documents_test.cpp
  DEPS velora_server_lib velora_study velora_test_server)
