# Run by ctest before a test run (see velora_test_suites in VeloraModules.cmake),
# whenever the test executable is newer than its list: lists the executable's
# cases and writes OUT, one ctest test per GoogleTest suite, which runs every
# case of the suite in one process (`--gtest_filter=Suite.*`); the output
# names each case and each failure. The suites named in PER_CASE (those whose
# cases may skip themselves) get one test per case, as ctest shows a skip only
# for a whole test.
#
#   velora_test_suites_list(EXE path WORKDIR dir OUT file TIMEOUT seconds
#                           PER_CASE suite... )
# Each test gets WORKING_DIRECTORY and a TIMEOUT: a case's TIMEOUT for a test
# of one case, for a suite that times the number of its cases, at most three.
function(velora_test_suites_list)
  cmake_parse_arguments(L "" "EXE;WORKDIR;OUT;TIMEOUT" "PER_CASE" ${ARGN})
  execute_process(COMMAND "${L_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${L_WORKDIR}" TIMEOUT 60
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${L_EXE} failed (${result}):\n${listing}")
  endif()
  # "Suite." (maybe "  # TypeParam = ...") then "  Case" (maybe "  # GetParam() = ...").
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(suite AND line MATCHES "^  ([^ #]+)")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(script "")
  foreach(suite IN LISTS suites)
    string(REGEX REPLACE "^.*/" "" base "${suite}")  # "Prefix/Suite" of a parameterised suite
    string(REGEX REPLACE "/[0-9]+$" "" base "${base}") # "Suite/0" of a typed one
    list(FIND L_PER_CASE "${base}" per_case)
    set(run "")
    foreach(case IN LISTS cases_${suite})
      if(suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
        string(APPEND script "add_test([==[${suite}.${case}]==] [==[${L_EXE}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
          "set_tests_properties([==[${suite}.${case}]==] PROPERTIES DISABLED TRUE)\n")
      elseif(per_case GREATER -1)
        string(APPEND script "add_test([==[${suite}.${case}]==] [==[${L_EXE}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
          "set_tests_properties([==[${suite}.${case}]==] PROPERTIES WORKING_DIRECTORY [==[${L_WORKDIR}]==]"
          " TIMEOUT ${L_TIMEOUT} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n"
          "list(APPEND velora_suite_tests [==[${suite}.${case}]==])\n")
      else()
        list(APPEND run "${case}")
      endif()
    endforeach()
    list(LENGTH run n)
    if(n GREATER 0)
      if(n GREATER 3)
        set(n 3)
      endif()
      math(EXPR timeout "${L_TIMEOUT} * ${n}")
      string(APPEND script "add_test([==[${suite}]==] [==[${L_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${L_WORKDIR}]==] TIMEOUT ${timeout})\n"
        "list(APPEND velora_suite_tests [==[${suite}]==])\n")
    endif()
  endforeach()
  file(WRITE "${L_OUT}" "set(velora_suite_tests \"\")\n${script}")
endfunction()
