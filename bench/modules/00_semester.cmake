# The shared benchmark corpus; later benchmarks link velora_semester.
add_library(velora_semester STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/semester_library.cpp)
target_include_directories(velora_semester PUBLIC ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(velora_semester PUBLIC velora_models)
velora_bench_code(velora_semester ${CMAKE_CURRENT_SOURCE_DIR}/support/semester_library.cpp)
