# A student's walk on a laptop's screen in the real program (the stand-in
# driver library of 91_local_server_road.cmake, script "laptop"), at two
# screen sizes, at 125 % scaling and in two looks, against velora-server on
# loopback.
if(TARGET velora_road_driver)
  target_sources(velora_road_driver PRIVATE road/laptop_road.cpp)
  add_executable(laptop_road_test road/laptop_road_test.cpp)
  target_include_directories(laptop_road_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(laptop_road_test PRIVATE velora_x_server velora_test_main velora_test_server velora_account_screens Qt6::Gui)
  velora_test_code(laptop_road_test)
  velora_path_definitions(laptop_road_test PRIVATE
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_ROAD_DRIVER="$<TARGET_FILE:velora_road_driver>"
    STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study")
  add_dependencies(laptop_road_test velora velora_app velora_assets velora-server velora_road_driver)
  gtest_discover_tests(laptop_road_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 900)
endif()
