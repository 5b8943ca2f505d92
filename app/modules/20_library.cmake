velora_module(NAME library
  SOURCES storage.cpp storage_read.cpp storage_save.cpp storage_recovery.cpp storage_study.cpp controller.cpp folders.cpp notebook_tree.cpp
  DEPS velora_models velora_core Qt6::Core Qt6::Concurrent QCoro6::Core)
