# The server's code is a library so that tests can run its parts in process.
# Its HTTP layer runs on Boost.Beast over Boost.Asio with OpenSSL.
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)
set(_server_sources http body_budget account_store store_workers private_folder router account_routes notice_routes hash_pool rate_limits mailer server_log https_server model_breaker
  study_text study_language study_layout study_reading study_generator study_generator_words study_page_material study_quiz_options study_image study_model study_notes study_glossary study_definitions study_meanings study_grade_reading study_grade study_ask study_ask_kinds study_routes)
set(_server_files)
foreach(name ${_server_sources})
  list(APPEND _server_files ${CMAKE_CURRENT_LIST_DIR}/${name}.h ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
endforeach()
add_library(velora_server_lib STATIC ${_server_files})
# The connections between pages: part of the study generator (study_generator.h).
target_sources(velora_server_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/study_connections.cpp)
target_include_directories(velora_server_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_server_lib PUBLIC velora_text velora_text_language velora_ocr velora_study_validation velora_core Qt6::Core Qt6::Gui Qt6::Concurrent Qt6::Network Qt6::Sql QCoro6::Core
  Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads PNG::PNG)

add_executable(velora-server ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(velora-server PRIVATE velora_server_lib)
