# One search over the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME search SOURCES search_bench.cpp DEPS velora_semester velora_search)
endif()
