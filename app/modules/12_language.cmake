# UI language and its Spanish-to-English table. The table is data
# (data/english_texts.json) compiled into the library as a byte array.
#
# This file also runs in script mode (cmake -P) as the build step that turns
# the JSON file into that byte array.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${EMBED_INPUT} _hex HEX)
  file(SIZE ${EMBED_INPUT} _size)
  # The file's name only: the text is the same in every clone.
  get_filename_component(_name ${EMBED_INPUT} NAME)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
  file(WRITE ${EMBED_OUTPUT}
    "// Generated from ${_name}; do not edit.\n"
    "#include <cstddef>\n"
    "extern const unsigned char ${EMBED_SYMBOL}[] = {\n${_bytes}0x00};\n"
    "extern const std::size_t ${EMBED_SYMBOL}_size = ${_size};\n")
  return()
endif()

set(_english_json ${CMAKE_CURRENT_SOURCE_DIR}/data/english_texts.json)
set(_english_cpp ${CMAKE_CURRENT_BINARY_DIR}/english_texts_data.cpp)
add_custom_command(OUTPUT ${_english_cpp}
  COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${_english_json} -DEMBED_OUTPUT=${_english_cpp}
          -DEMBED_SYMBOL=velora_english_texts_json -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${_english_json} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the English text table"
  VERBATIM)

velora_module(NAME language
  SOURCES app_language.cpp count_text.cpp ${_english_cpp}
  DEPS velora_models velora_core Qt6::Core)
