velora_test(NAME study_client
  SOURCES
    study_repository_test.cpp
    study_connections_test.cpp
    study_prepare_test.cpp
    study_tools_test.cpp
  DEPS velora_study_client velora_test_server)

# The study tools' sign-in road through the real home view.
velora_test(NAME study_shell
  SOURCES account_screens_fixture.h study_tools_shell_test.cpp
  DEPS velora_study_client velora_shell velora_account_screens velora_test_server)
