# The check of one's own work: 15 steps checked in process and over TLS.
if(TARGET velora_test_server)
  velora_bench(NAME math_check SOURCES math_check_bench.cpp DEPS velora_math_engine velora_account velora_test_server)
  velora_path_definitions(math_check_bench PRIVATE "VELORA_MATH_EXE=\"$<TARGET_FILE:velora-math>\"")
  add_dependencies(math_check_bench velora-math velora-server)
endif()
