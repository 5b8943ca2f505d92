# Fast deflate (ISA-L) for page pictures and package manifests.
pkg_check_modules(VELORA_ISAL REQUIRED IMPORTED_TARGET GLOBAL libisal)
velora_module(NAME fast_deflate
  SOURCES core/fast_deflate.cpp
  DEPS Qt6::Core PkgConfig::VELORA_ISAL)
