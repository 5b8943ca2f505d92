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
# cuts the strokes into symbols and names them, what a line of school math
# is likely to hold next, and the layout into LaTeX. The application reads a
# pen page with it, and the server the strokes sent to it. The classifier's
# trained weights (scripts/math_ink/train.sh writes them) and the line's
# expectations (scripts/math_ink/prior.py) are compiled in from
# handwriting/math_ink_model.bin and handwriting/math_ink_prior.txt.
function(_velora_embed_bytes file name out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _size "${_hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
  file(CONFIGURE OUTPUT ${out} CONTENT
    "// Written by CMake from ${file}.\nextern const unsigned char ${name}[] = {\n${_bytes}};\nextern const unsigned long ${name}Size = ${_size};\n")
endfunction()
set(_ink_model_cpp ${CMAKE_CURRENT_BINARY_DIR}/math_ink_model_data.cpp)
set(_ink_prior_cpp ${CMAKE_CURRENT_BINARY_DIR}/math_ink_prior_data.cpp)
_velora_embed_bytes(${PROJECT_SOURCE_DIR}/common/handwriting/math_ink_model.bin kMathInkModel ${_ink_model_cpp})
_velora_embed_bytes(${PROJECT_SOURCE_DIR}/common/handwriting/math_ink_prior.txt kMathInkPrior ${_ink_prior_cpp})
velora_common_module(NAME math_ink
  SOURCES handwriting/math_ink.cpp handwriting/math_ink_parts.cpp handwriting/math_ink_shapes.cpp handwriting/math_ink_json.cpp
          handwriting/math_ink_model.cpp handwriting/math_ink_upright.cpp ${_ink_model_cpp} ${_ink_prior_cpp}
  DEPS velora_core Qt6::Core)
