# The server's code is a library so that tests can run its parts in process.
add_library(velora_server_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/http.h ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_store.h ${CMAKE_CURRENT_LIST_DIR}/account_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router.h ${CMAKE_CURRENT_LIST_DIR}/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_routes.h ${CMAKE_CURRENT_LIST_DIR}/account_routes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/https_server.h ${CMAKE_CURRENT_LIST_DIR}/https_server.cpp)
target_include_directories(velora_server_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velora_server_lib PUBLIC velora_core Qt6::Core Qt6::Network Qt6::Sql Qt6::Concurrent
  QCoro6::Core QCoro6::Network)

add_executable(velora-server ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(velora-server PRIVATE velora_server_lib)
