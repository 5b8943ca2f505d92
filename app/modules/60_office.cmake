# Office documents: the package access shared by the Word and slide readers,
# the Word reader and the Word paginator.
find_package(pugixml REQUIRED GLOBAL)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
velora_module(NAME office
  SOURCES import/office_package.cpp import/word_reader.cpp import/word_paginator.cpp import/drawn_picture.cpp
    import/text_lines.cpp import/symbol_fonts.cpp
  DEPS velora_core Qt6::Gui Qt6::Concurrent QCoro6::Core pugixml::pugixml PkgConfig::LIBZIP velora_fast_deflate velora_page_png
    ZLIB::ZLIB)
