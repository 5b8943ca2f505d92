# Class notes and gaps reached in the real program (the stand-in driver
# library of 91_local_server_road.cmake) against velora-server on loopback;
# the English recording is spoken by espeak-ng and transcribed by the speech host.
if(TARGET velora_road_driver AND TARGET velora_speech_host)
  add_executable(class_notes_road_test road/class_notes_road_test.cpp)
  target_include_directories(class_notes_road_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(class_notes_road_test PRIVATE velora_x_server velora_test_main velora_test_server velora_library velora_speech_host)
  velora_test_code(class_notes_road_test)
  velora_path_definitions(class_notes_road_test PRIVATE STUDY_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/study"
    VELORA_BUILD_DIR="${CMAKE_BINARY_DIR}" VELORA_ROAD_DRIVER="$<TARGET_FILE:velora_road_driver>")
  add_dependencies(class_notes_road_test velora velora_app velora_assets velora-server velora_road_driver velora-speech)
  gtest_discover_tests(class_notes_road_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 900)
endif()
