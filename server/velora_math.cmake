# velora-math: the math engine's algebra (GiNaC) in a process of its own,
# one job at a time, started by velora-server beside which it is installed.
pkg_check_modules(GINAC REQUIRED IMPORTED_TARGET ginac)
add_library(velora_math_algebra STATIC ${CMAKE_CURRENT_LIST_DIR}/math_algebra.h ${CMAKE_CURRENT_LIST_DIR}/math_algebra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_algebra_parts.h ${CMAKE_CURRENT_LIST_DIR}/math_algebra_solve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_algebra_cases.cpp)
target_include_directories(velora_math_algebra PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_math_algebra PUBLIC velora_core PkgConfig::GINAC)
add_executable(velora-math ${CMAKE_CURRENT_LIST_DIR}/velora_math_main.cpp)
target_link_libraries(velora-math PRIVATE velora_math_algebra)

# The server's side of the math engine, on the math text, units and page
# reading of common/math: the helper processes, and the explaining of a page.
add_library(velora_math_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/math_engine.h ${CMAKE_CURRENT_LIST_DIR}/math_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_tree.h ${CMAKE_CURRENT_LIST_DIR}/math_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_explain.h ${CMAKE_CURRENT_LIST_DIR}/math_explain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_school_formulas.h ${CMAKE_CURRENT_LIST_DIR}/math_school_formulas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_practice.h ${CMAKE_CURRENT_LIST_DIR}/math_practice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_practice_forms.h ${CMAKE_CURRENT_LIST_DIR}/math_practice_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_practice_made.h ${CMAKE_CURRENT_LIST_DIR}/math_practice_made.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_word_rates.h ${CMAKE_CURRENT_LIST_DIR}/math_word_rates.cpp)
target_include_directories(velora_math_engine PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_math_engine PUBLIC velora_math_notation velora_tex velora_core Qt6::Core)
