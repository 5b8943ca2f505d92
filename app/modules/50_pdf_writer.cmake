# The picture PDF writer: pictures (JPEG or raw RGB) to a PDF with one page
# each, and photos prepared as JPEG for it.
if(NOT TARGET PkgConfig::VELORA_TURBOJPEG)
  pkg_check_modules(VELORA_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
endif()
velora_module(NAME pdf_writer
  SOURCES import/pdf_writer.cpp
  DEPS velora_core velora_fast_deflate Qt6::Gui ZLIB::ZLIB PkgConfig::VELORA_TURBOJPEG)
