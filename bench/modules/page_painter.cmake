# Page rendering over the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME page_painter SOURCES page_painter_bench.cpp DEPS velora_semester velora_pages velora_office)
endif()
