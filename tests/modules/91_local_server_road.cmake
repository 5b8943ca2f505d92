# A newcomer's road through `bash scripts/run.sh` and the real program under a
# private X server. The program loads a stand-in application library that
# starts the real one (data/app.so, which it links) and drives its screens.
if(TARGET velora_runner)
  add_library(velora_road_driver SHARED road/road_driver.cpp)
  target_include_directories(velora_road_driver PRIVATE ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/common)
  target_link_libraries(velora_road_driver PRIVATE velora_app Qt6::Widgets Qt6::Network Qt6::Test QCoro6::Core Boost::json)
  set_target_properties(velora_road_driver PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/road CXX_VISIBILITY_PRESET hidden)

  add_executable(local_server_road_test road/local_server_road_test.cpp)
  target_include_directories(local_server_road_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(local_server_road_test PRIVATE velora_x_server velora_test_main velora_test_server velora_account_screens)
  velora_test_code(local_server_road_test)
  velora_path_definitions(local_server_road_test PRIVATE
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELORA_ROAD_DRIVER="$<TARGET_FILE:velora_road_driver>")
  add_dependencies(local_server_road_test velora velora_app velora_assets velora-server velora-settings velora_road_driver)
  gtest_discover_tests(local_server_road_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 900 COST 1000) # minutes long: started first in a parallel run
endif()
