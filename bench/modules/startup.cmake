# Start-up to the home view's first frame on the semester library, and to the
# end of the load on the semester library with a term of study records (made
# against velora-server on loopback), with the program's window code and the
# real application library.
if(TARGET velora_semester AND TARGET velora_runner AND TARGET velora_test_server)
  velora_bench(NAME startup SOURCES startup_bench.cpp support/semester_study.cpp
    DEPS velora_semester velora_study_client velora_study velora_library velora_runner velora_test_server)
  target_include_directories(startup_bench PRIVATE ${PROJECT_SOURCE_DIR}/runner)
  velora_path_definitions(startup_bench PRIVATE
    VELORA_APP_SO="$<TARGET_FILE:velora_app>" VELORA_ASSET_DIR="${VELORA_ASSET_DIR}")
  add_dependencies(startup_bench velora_app)
endif()
