# Preparing study material against velora-server on loopback, with the
# semester library loaded.
if(TARGET velora_test_server AND TARGET velora_semester)
  velora_bench(NAME study_prepare SOURCES study_prepare_bench.cpp DEPS velora_semester velora_study_client velora_test_server)
endif()
