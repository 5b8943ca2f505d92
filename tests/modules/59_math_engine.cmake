# The server's math engine in process, with real velora-math helpers.
velora_test(NAME math_engine
  SOURCES server/math_engine_test.cpp
  DEPS velora_math_engine)
# The math routes of the real server over TLS, and the math page data against it.
velora_test(NAME server_math
  SOURCES server/math_routes_test.cpp ui/test_environment.cpp
  DEPS velora_math_data velora_test_server)
