# The views of a preparation job: the dial, the study screen's body, the
# "Preparación" screen and the home view's banner.
velora_module(NAME preparation_progress
  SOURCES screens/study/preparation_progress.cpp
  DEPS velora_study_client velora_account_screens velora_shell_parts velora_ui velora_language velora_library
       velora_core Qt6::Widgets QCoro6::Core)
