# What the math reader is measured with: the pen that writes lines of LaTeX
# in a source's shapes, and the scoring of a reading against what was written.
add_library(math_ink_tools STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/ink_writer.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/ink_score.cpp)
target_link_libraries(math_ink_tools PUBLIC velora_math_ink Boost::json)
target_include_directories(math_ink_tools PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/handwriting)
set_target_properties(math_ink_tools PROPERTIES AUTOMOC OFF)
# Handwritten math read from strokes, measured on the marked lines. An
# executable of its own: it links only the reader.
velora_test(NAME math_ink
  SOURCES handwriting/math_ink_test.cpp
  DEPS math_ink_tools velora_math_ink
  PROPERTIES LABELS math_ink)
# Built on request only: the pen that wrote the marked lines
# (tests/data/math/ink_lines.json); the program that writes what the
# classifier is trained and measured on, and the one that scores a reading of
# lines files (scripts/math_ink/train.sh, scripts/math_ink/loso.sh).
foreach(tool math_ink_pen math_ink_train math_ink_eval)
  add_executable(${tool} EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/${tool}.cpp)
  target_link_libraries(${tool} PRIVATE math_ink_tools)
  set_target_properties(${tool} PROPERTIES AUTOMOC OFF)
endforeach()
