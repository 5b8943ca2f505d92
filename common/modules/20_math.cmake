# TeX math read into a tree.
velora_common_module(NAME tex
  SOURCES math/tex_parser.cpp
  DEPS Qt6::Core)
# Math text read into expressions, their notation in LaTeX and in words,
# units, and a page read into math text from its typed or recognised text:
# the application's math pages and the server's math engine read alike.
velora_common_module(NAME math_notation
  SOURCES math/math_notation.cpp math/math_notation_latex.cpp math/math_units.cpp math/math_reading.cpp
  DEPS velora_tex velora_core Qt6::Core)
# Handwritten math read from pen strokes: symbol shapes, a classifier that
# cuts the strokes into symbols and names them, and the layout into LaTeX.
# The application reads a pen page with it, and the server the strokes sent
# to it. The classifier's trained weights (scripts/math_ink/train.sh writes
# them) are compiled in from handwriting/math_ink_model.bin.
set(_ink_model ${PROJECT_SOURCE_DIR}/common/handwriting/math_ink_model.bin)
set(_ink_model_cpp ${CMAKE_CURRENT_BINARY_DIR}/math_ink_model_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ink_model})
file(READ ${_ink_model} _ink_hex HEX)
string(LENGTH "${_ink_hex}" _ink_hex_length)
math(EXPR _ink_size "${_ink_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _ink_bytes "${_ink_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _ink_bytes "${_ink_bytes}")
file(CONFIGURE OUTPUT ${_ink_model_cpp} CONTENT
  "// Written by CMake from common/handwriting/math_ink_model.bin.\nextern const unsigned char kMathInkModel[] = {\n${_ink_bytes}};\nextern const unsigned long kMathInkModelSize = ${_ink_size};\n")
velora_common_module(NAME math_ink
  SOURCES handwriting/math_ink.cpp handwriting/math_ink_shapes.cpp handwriting/math_ink_json.cpp
          handwriting/math_ink_model.cpp ${_ink_model_cpp}
  DEPS velora_core Qt6::Core)
