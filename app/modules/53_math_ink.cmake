# Handwritten math read from pen strokes: symbol templates, grouping,
# matching and layout into LaTeX. Qt Core only, so that the study server links it
# and reads the strokes sent to it with the same code.
velora_module(NAME math_ink
  SOURCES handwriting/math_ink.cpp handwriting/math_ink_shapes.cpp handwriting/math_ink_json.cpp
  DEPS velora_core Qt6::Core)
