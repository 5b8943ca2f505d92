# The study engine over the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME study SOURCES study_bench.cpp DEPS velora_semester velora_study)
endif()
