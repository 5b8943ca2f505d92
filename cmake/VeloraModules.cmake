# Every area of the application library is a static library of its own
# ("module"), so that a test links only the areas it exercises and a
# half-finished area never blocks the build of another. The shared library
# data/app.so links all of them.
#
#   velora_module(NAME models SOURCES models.cpp ... DEPS velora_core Qt6::Gui)
#
# Modules are declared in app/modules/*.cmake, tests in tests/modules/*.cmake,
# benchmarks in bench/modules/*.cmake.
set_property(GLOBAL PROPERTY VELORA_MODULES "")

function(velora_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target velora_${M_NAME})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELORA_MODULES ${target})
endfunction()

# velora_test(NAME storage SOURCES storage_test.cpp DEPS velora_storage
#             [PROPERTIES RUN_SERIAL TRUE ...])
# PROPERTIES go to every test case of the executable. The test main sets VELORA_ASSET_DIR and VELORA_TEST_BIN (the build folder)
# for every test process, and a fresh VELORA_HOME.
function(velora_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  set(target ${T_NAME}_test)
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE velora_test_main ${T_DEPS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${T_PROPERTIES})
endfunction()

# velora_bench(NAME library SOURCES library_bench.cpp DEPS velora_models)
function(velora_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target ${B_NAME}_bench)
  add_executable(${target} ${B_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${target} PRIVATE velora_bench_support ${B_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELORA_BENCHES ${target})
endfunction()
