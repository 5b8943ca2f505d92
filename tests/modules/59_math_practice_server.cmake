# Practice exercises made by the server's math engine in process, with real
# velora-math helpers.
velora_test(NAME math_practice_engine
  SOURCES server/math_practice_engine_test.cpp
  DEPS velora_math_engine)
# "/study/math/practice" on the real server over TLS, and the math page data's
# practice against it.
velora_test(NAME server_math_practice
  SOURCES server/math_practice_routes_test.cpp ui/test_environment.cpp
  DEPS velora_math_data velora_test_server)
# The practice screen against the real server over TLS.
velora_test(NAME server_math_practice_screen
  SOURCES server/math_practice_screen_test.cpp ui/test_environment.cpp
  DEPS velora_math_screens velora_library velora_test_server)
