# A student's road through typing, asking, reviewing, the mind map and the
# language in the real program (the stand-in driver library of
# 91_local_server_road.cmake), at two laptop screen sizes, against
# velora-server on loopback.
if(TARGET velora_road_driver)
  add_executable(study_program_road_test road/study_program_road_test.cpp)
  target_include_directories(study_program_road_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(study_program_road_test PRIVATE velora_x_server velora_test_main velora_test_server velora_study_client)
  velora_test_code(study_program_road_test)
  velora_path_definitions(study_program_road_test PRIVATE
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_ROAD_DRIVER="$<TARGET_FILE:velora_road_driver>"
    STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study")
  add_dependencies(study_program_road_test velora velora_app velora_assets velora-server velora_road_driver)
  gtest_discover_tests(study_program_road_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 900)
endif()
