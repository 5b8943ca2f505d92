# Backup packages of the semester library (declared in 00_semester.cmake).
if(TARGET velora_semester)
  velora_bench(NAME package SOURCES package_bench.cpp DEPS velora_semester velora_share_package)
endif()
