# Handwritten math read from strokes, measured on the marked lines. An
# executable of its own: it links only the reader.
velora_test(NAME math_ink
  SOURCES handwriting/math_ink_test.cpp
  DEPS velora_math_ink
  PROPERTIES LABELS math_ink)
# The pen that wrote the marked lines (tests/data/math/ink_lines.json), and the
# program that writes what the classifier is trained and measured on
# (scripts/math_ink/train.sh); built on request only.
add_library(math_ink_writer STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/ink_writer.cpp)
target_link_libraries(math_ink_writer PUBLIC velora_math_ink Boost::json)
target_include_directories(math_ink_writer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/handwriting)
set_target_properties(math_ink_writer PROPERTIES AUTOMOC OFF)
add_executable(math_ink_pen EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/math_ink_pen.cpp)
target_link_libraries(math_ink_pen PRIVATE velora_math_ink)
set_target_properties(math_ink_pen PROPERTIES AUTOMOC OFF)
add_executable(math_ink_train EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/handwriting/math_ink_train.cpp)
target_link_libraries(math_ink_train PRIVATE math_ink_writer)
set_target_properties(math_ink_train PROPERTIES AUTOMOC OFF)
