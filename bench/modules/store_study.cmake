# The library store on the semester library with a term of study records,
# made against velora-server on loopback.
if(TARGET velora_test_server AND TARGET velora_semester)
  velora_bench(NAME store_study SOURCES store_study_bench.cpp support/semester_study.cpp
    DEPS velora_semester velora_study_client velora_study velora_library velora_test_server)
endif()
