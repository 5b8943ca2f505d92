velora_test(NAME share_package
  SOURCES share_package_test.cpp share_package_hostile_test.cpp package_gzip_test.cpp
  DEPS velora_share_package)
# package_child receives a package in a process of its own, whose peak
# memory the hostile tests read.
add_executable(package_child support/package_child.cpp)
target_include_directories(package_child PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(package_child PRIVATE velora_share_package)
set_target_properties(package_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
velora_test(NAME share_flow
  SOURCES screens/share/share_flow_test.cpp
  DEPS velora_share_flow)
