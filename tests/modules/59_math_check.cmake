# The check of one's own work with real velora-math helpers, in process.
velora_test(NAME math_check
  SOURCES server/math_check_test.cpp
  DEPS velora_math_engine)
# The check route of the real server over TLS, and the client's verdict card.
velora_test(NAME server_math_check
  SOURCES server/math_check_routes_test.cpp ui/test_environment.cpp
  DEPS velora_math_screens velora_test_server)
# "Mi error" against the real server over TLS, on a real library folder.
velora_test(NAME server_math_check_screen
  SOURCES server/math_check_screen_test.cpp ui/test_environment.cpp
  DEPS velora_math_screens velora_editor velora_library velora_test_server)
# The team's math quality sets verified with sympy: every answer worked out
# independently of the server's engine (the harness that measures a server
# on them is tests/math_quality/math_quality.py).
add_test(NAME math_quality_sets COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math)
# The second set, written by a team member who never read the engine or its
# output, verified by its own sympy script.
add_test(NAME math_quality_second_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/data/math/second/verify.py)
# The eighteenth set states values in words and through brackets and limits,
# which the common reader does not read, so it carries its own sympy table.
add_test(NAME math_quality_eighteenth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/data/math/eighteenth/verify.py)
# The sets written later for the kinds that stay weak on other people's work,
# each verified likewise (the notes that open each folder's files say what its
# pages hold), as math_quality_<folder>_set.
foreach(set third fourth fifth sixth sixth_words seventh eighth ninth tenth eleventh twelfth thirteenth fourteenth fifteenth sixteenth)
  add_test(NAME math_quality_${set}_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
           ${PROJECT_SOURCE_DIR}/tests/data/math/${set})
endforeach()
# The seventeenth set (values with units, conversions inside a line, percentage
# changes, numbers named in words) is verified by its own sympy script, which
# also ties each step to the statement's numbers.
add_test(NAME math_quality_seventeenth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/data/math/seventeenth/verify.py)
