# The mind-map model and its layout.
velora_test(NAME mind_map
  SOURCES mind_map_test.cpp ui/test_environment.cpp
  DEPS velora_mind_map)

# The view, its canvas, outline, details sheet and full-screen page.
velora_test(NAME mind_map_view
  SOURCES screens/study/mind_map_view_test.cpp ui/test_environment.cpp
  DEPS velora_mind_map)
