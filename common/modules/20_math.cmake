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
# Handwritten math read from pen strokes: symbol templates, grouping,
# matching and layout into LaTeX. The application reads a pen page with it,
# and the server the strokes sent to it.
velora_common_module(NAME math_ink
  SOURCES handwriting/math_ink.cpp handwriting/math_ink_shapes.cpp handwriting/math_ink_json.cpp
  DEPS velora_core Qt6::Core)
