# The TeX parser (Qt Core only), checked against KaTeX on the formula corpus.
velora_test(NAME tex
  SOURCES math/tex_parser_test.cpp math/formula_corpus.cpp
  DEPS velora_tex)
# Layout against the font's table, the views, the editor and the keyboard.
velora_test(NAME math_text
  SOURCES math/tex_layout_test.cpp math/math_text_test.cpp math/math_text_screenshots_test.cpp math/formula_corpus.cpp ui/test_environment.cpp
  DEPS velora_math_text velora_library)
# The math page data and its study server calls, against a scripted peer.
velora_test(NAME math_data
  SOURCES math/math_data_test.cpp ui/test_environment.cpp
  DEPS velora_math_data velora_test_server)
