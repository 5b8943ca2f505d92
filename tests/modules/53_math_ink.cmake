# Handwritten math read from strokes, measured on the marked lines. An
# executable of its own: it links only the reader.
velora_test(NAME math_ink
  SOURCES handwriting/math_ink_test.cpp
  DEPS velora_math_ink
  PROPERTIES LABELS math_ink)
# The pen that wrote the marked lines (tests/data/math/ink_lines.json); built
# on request only: `cmake --build build --target math_ink_pen`.
add_executable(math_ink_pen EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/math_ink_pen.cpp)
target_link_libraries(math_ink_pen PRIVATE velora_math_ink)
set_target_properties(math_ink_pen PROPERTIES AUTOMOC OFF)
