# Packages: the ".velora" file (writers, streaming reader, gzip) and its merge
# into the library.
velora_module(NAME share_package
  SOURCES package_gzip.cpp share_package.cpp share_package_read.cpp share_package_books.cpp share_package_import.cpp
  DEPS velora_study_client velora_library velora_files velora_models velora_core velora_fast_deflate
       PkgConfig::VELORA_ISAL Qt6::Core Qt6::Concurrent QCoro6::Core ZLIB::ZLIB)

# Sending and receiving packages: progress, missing pictures, save and open
# dialogs, the preview sheet and the summary.
velora_module(NAME share_flow
  SOURCES screens/share/share_flow.cpp screens/share/package_preview.cpp
  DEPS velora_share_package velora_ui velora_account velora_files velora_language velora_core
       Qt6::Widgets QCoro6::Core)
