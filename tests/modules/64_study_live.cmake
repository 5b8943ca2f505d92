# Preparing and connecting study material against the real velora-server.
velora_test(NAME study_live TIMEOUT 600
  SOURCES study_live_test.cpp
  DEPS velora_study_client velora_test_server)
