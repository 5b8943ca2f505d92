# The import roads through the import entry point, and the PDF and photo
# roads through the runner's real PDF channel (its helper program and
# Tesseract); import_child runs the program's import in a process of its
# own, which the tests kill and start again.
if(TARGET velora_runner)
  velora_test(NAME import
    SOURCES import/pdf_import_test.cpp import/import_memory_test.cpp
    DEPS velora_import velora_runner velora_ui ZLIB::ZLIB
    TIMEOUT 900)
  add_executable(import_child import/import_child.cpp)
  target_include_directories(import_child PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(import_child PRIVATE velora_import velora_runner)
  set_target_properties(import_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
