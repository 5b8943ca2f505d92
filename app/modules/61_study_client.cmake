# The study engine's client side: the server's study calls, page sources and
# signatures, text parts, the page cache and study sets in the library.
velora_module(NAME study_client
  SOURCES
    study_service_requests.cpp
    study_repository.cpp
    study_tools.cpp
    study/preparation_jobs.cpp
  DEPS velora_study velora_audio velora_account velora_library velora_files velora_models velora_core
       Qt6::Core Qt6::Concurrent QCoro6::Core)
