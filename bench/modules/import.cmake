# PDF import per page through the runner's real channel, with the share of
# recognition and pages rendered side by side.
if(TARGET velora_semester AND TARGET velora_runner)
  velora_bench(NAME import SOURCES import_bench.cpp DEPS velora_semester velora_import velora_runner velora_ui)
  target_include_directories(import_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
