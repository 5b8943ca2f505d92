# Typeset formulas (the math font's MATH table, layout, glyph runs, cache)
# and the views of math text: formulas, math markdown, the LaTeX editor and
# its keyboard.
velora_module(NAME math_text
  SOURCES math/math_table.cpp math/tex_layout.cpp math/math_text.cpp math/latex_editor.cpp
  DEPS velora_tex velora_ui velora_ui_extra velora_language velora_core Qt6::Widgets QCoro6::Core)
