# TeX math read into a tree and the math font's MATH table: Qt Core only, so
# that the study server can link it.
velora_module(NAME tex
  SOURCES math/tex_parser.cpp math/math_table.cpp
  DEPS Qt6::Core)
# Typeset formulas (layout, glyph runs, cache) and the views of math text:
# formulas, math markdown, the LaTeX editor and its keyboard.
velora_module(NAME math_text
  SOURCES math/tex_layout.cpp math/math_text.cpp math/latex_editor.cpp
  DEPS velora_tex velora_ui velora_ui_extra velora_language velora_core Qt6::Widgets QCoro6::Core)
