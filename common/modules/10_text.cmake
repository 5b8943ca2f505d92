# Text analysis: folding, white space, words, the language of a text,
# sentences, stems, the terms of a question and the key of a concept; the
# library's search, the notes' knowledge and the study server read text
# through it alike.
velora_common_module(NAME text
  SOURCES text/text_analysis.cpp
  DEPS Qt6::Core)
# The language data behind it: Snowball stemmers and the morphological
# analysers read through lttoolbox (with ICU, which it reads and writes
# through, and libxml2, which its headers name). Apart, so that only what
# reads words by their lemmas links the libraries.
find_package(ICU REQUIRED COMPONENTS uc io)
find_package(LibXml2 REQUIRED)
find_library(VELORA_STEMMER_LIB stemmer REQUIRED)
find_library(VELORA_LTTOOLBOX_LIB lttoolbox REQUIRED)
velora_common_module(NAME text_language
  SOURCES text/text_language.cpp
  DEPS velora_text ${VELORA_STEMMER_LIB} ${VELORA_LTTOOLBOX_LIB} ICU::io ICU::uc LibXml2::LibXml2 Qt6::Core)
