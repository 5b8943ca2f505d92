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
# Pages written later for kinds the two sets hold few of, verified likewise.
add_test(NAME math_quality_third_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/third)
# Pages written for the kinds that stay weak on other people's work, verified
# likewise.
add_test(NAME math_quality_fourth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/fourth)
# The fifth set: check pages for angles in words, antiderivatives named in
# words, domains in words, two-letter and rounded final answers, numeric
# lines inside word problems; explain problems and practice requests for
# triangles in degrees, word problems, extraneous candidates, inequalities,
# limits, integrals, roots and big arithmetic; verified likewise.
add_test(NAME math_quality_fifth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/fifth)
# The sixth set: check pages that name a common denominator, answer a system
# with a pair in words, follow words with a formula, restate an inequality as
# an interval, apply a school formula with its numbers, answer a fraction as a
# percentage or name a right triangle's side in words; verified likewise.
add_test(NAME math_quality_sixth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/sixth)
# The set of word problems: check pages with quantities (times in hours and
# minutes, speeds, a speed in another unit, a discount or an increase
# asked as the change or as the price after it), explain problems whose
# results carry decimals in both languages, rate practice; verified likewise.
add_test(NAME math_quality_sixth_words_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/sixth_words)
# The seventh set: check pages with a rounded table value carried into the
# next line, logarithms expanded on a stated domain, derivatives with primes
# on brackets, an angle from its sine, a unit price, a percentage rise by its
# factor, big numbers with thousands separators, a wrong ratio for a letter
# named in words; explain problems and practice asked in words; verified
# likewise.
add_test(NAME math_quality_seventh_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/seventh)
# The eighth set: check pages whose lines mix words and formulas (a unit after
# the closing math mark, a limit's value said in words, a candidate dropped a
# line later, two formulas joined by words, a right triangle's chain ending on
# a unit); explain problems of a ramp in words, a limit and a time; verified
# likewise.
add_test(NAME math_quality_eighth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/eighth)
# The ninth set: check pages of right triangles whose sides are named in words
# with their unit after the math mark, approximate values with a decimal comma,
# ratios written first and then solved, an angle from the legs' ratio, and
# proportion word problems through a rate; explain problems of a ramp and a
# ladder in words, a hypotenuse and a proportion; verified likewise.
add_test(NAME math_quality_ninth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/ninth)
# The tenth set: check pages whose lines mix marked and bare math (a
# substitution or the factor multiplied by before a colon), substitutions with
# their condition and a dropped candidate, a right triangle's formula in
# letters before its numbers, an unknown named in a word problem, the product
# rule written as its parts; practice with powers of powers and negative
# exponents; verified likewise.
add_test(NAME math_quality_tenth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/tenth)
# The eleventh set: check pages offering two candidates on one line and
# dropping one a line later for a stated reason, right triangles' sides named
# only in words, quantities and prices in words, numbers with thin, plain or
# point thousands separators, back-substitution to a logarithm or a root;
# verified likewise.
add_test(NAME math_quality_eleventh_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/eleventh)
# The twelfth set: check pages solving through t = b^x (integer bases and e)
# that keep both candidates or drop a true root, right triangles whose sides
# and angle are named only in words before a formula in letters, and times in
# hours and minutes in a speed problem; verified likewise.
add_test(NAME math_quality_twelfth_set COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/math_quality/verify_sets.py
         ${PROJECT_SOURCE_DIR}/tests/data/math/twelfth)
