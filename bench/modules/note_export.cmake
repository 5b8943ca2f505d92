# Note export over the semester library: PDF per page, PNG per page, peak memory.
if(TARGET velora_semester)
  velora_bench(NAME note_export SOURCES note_export_bench.cpp DEPS velora_semester velora_note_export)
endif()
