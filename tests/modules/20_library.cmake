velora_test(NAME library
  SOURCES storage_test.cpp storage_recovery_test.cpp controller_test.cpp folders_test.cpp
  DEPS velora_library velora_language)

# A writer run as a child process by the store's crash and quit tests.
add_executable(store_child support/store_child.cpp)
target_link_libraries(store_child PRIVATE velora_library)
set_target_properties(store_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
