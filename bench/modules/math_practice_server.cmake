# Practice exercises from velora-server over TLS: a warm request for each of
# a few forms, made and confirmed by the math engine.
if(TARGET velora_test_server)
  velora_bench(NAME math_practice_server SOURCES math_practice_server_bench.cpp DEPS velora_account velora_test_server)
  add_dependencies(math_practice_server_bench velora-server velora-math)
endif()
