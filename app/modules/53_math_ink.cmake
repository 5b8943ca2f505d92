# Handwritten math read from pen strokes: symbol templates, grouping,
# matching and layout into LaTeX. Qt Core only, so that the study server can
# link it.
velora_module(NAME math_ink
  SOURCES handwriting/math_ink.cpp handwriting/math_ink_shapes.cpp
  DEPS Qt6::Core)
