# The math routes of the server, on the math engine and the optional model
# endpoint; the server starts its math helpers from beside its own executable.
target_sources(velora_server_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/math_routes.h ${CMAKE_CURRENT_LIST_DIR}/math_routes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_model.h ${CMAKE_CURRENT_LIST_DIR}/math_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/practice_routes.h ${CMAKE_CURRENT_LIST_DIR}/practice_routes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math_route_bounds.h ${CMAKE_CURRENT_LIST_DIR}/math_route_bounds.cpp)
# Pen strokes sent with a page are read by the same reader as in the app.
target_link_libraries(velora_server_lib PUBLIC velora_math_engine velora_math_ink)
add_dependencies(velora-server velora-math)
