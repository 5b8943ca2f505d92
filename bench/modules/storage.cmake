velora_bench(NAME storage SOURCES storage_bench.cpp DEPS velora_library velora_semester)

# A load in a fresh process, run by storage_bench (BM_LoadFreshProcess).
add_executable(store_load_child store_load_child.cpp)
target_include_directories(store_load_child PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(store_load_child PRIVATE velora_library Qt6::Core)
velora_bench_code(store_load_child store_load_child.cpp)
add_dependencies(storage_bench store_load_child)
velora_path_definitions(storage_bench PRIVATE STORE_LOAD_CHILD="$<TARGET_FILE:store_load_child>")
