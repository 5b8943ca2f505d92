# Practice and the check of one's own work reached in the real program (the
# stand-in driver library of 91_local_server_road.cmake), against a scripted
# study peer on loopback and against velora-server.
if(TARGET velora_road_driver)
  add_executable(math_practice_road_test road/math_practice_road_test.cpp)
  target_include_directories(math_practice_road_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(math_practice_road_test PRIVATE velora_x_server velora_test_main velora_test_server velora_study velora_study_client velora_library)
  velora_test_code(math_practice_road_test)
  velora_path_definitions(math_practice_road_test PRIVATE
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_ROAD_DRIVER="$<TARGET_FILE:velora_road_driver>")
  add_dependencies(math_practice_road_test velora velora_app velora_assets velora-server velora-math velora_road_driver)
  gtest_discover_tests(math_practice_road_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endif()
