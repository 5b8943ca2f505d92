# The notebook glossary over a long notebook, and the career concepts screen
# over many glossaries.
if(TARGET velora_semester)
  velora_bench(NAME study_tools SOURCES study_tools_bench.cpp DEPS velora_semester velora_study_tools)
endif()
