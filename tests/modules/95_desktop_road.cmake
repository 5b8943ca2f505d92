# The semester library, a notebook and its PDF, desktop keys and a wrong
# password in the real program (the stand-in driver library of
# 91_local_server_road.cmake), at two window sizes and in two looks, against
# velora-server on loopback.
if(TARGET velora_road_driver)
  add_executable(desktop_road_test road/desktop_road_test.cpp
    ${PROJECT_SOURCE_DIR}/bench/support/semester_library.cpp)
  target_include_directories(desktop_road_test PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(desktop_road_test PRIVATE velora_x_server velora_test_main velora_test_server velora_account_screens
    velora_note_export Qt6::Pdf)
  velora_test_code(desktop_road_test)
  velora_path_definitions(desktop_road_test PRIVATE
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_ROAD_DRIVER="$<TARGET_FILE:velora_road_driver>")
  add_dependencies(desktop_road_test velora velora_app velora_assets velora-server velora_road_driver)
  gtest_discover_tests(desktop_road_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endif()
