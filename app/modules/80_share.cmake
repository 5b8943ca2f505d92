# Packages: the ".velora" file (writers, streaming reader, gzip) and its merge
# into the library.
velora_module(NAME share_package
  SOURCES package_gzip.cpp share_package.cpp share_package_read.cpp share_package_import.cpp
  DEPS velora_study velora_library velora_files velora_models velora_core
       Qt6::Core Qt6::Concurrent QCoro6::Core ZLIB::ZLIB)
