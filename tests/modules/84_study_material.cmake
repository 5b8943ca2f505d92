# The material viewer, the connections section and the concept network, on
# sets of every shape and against the real velora-server.
velora_test(NAME study_material TIMEOUT 600
  SOURCES screens/study/study_material_test.cpp ui/test_environment.cpp
  DEPS velora_study_material velora_test_server)

# A person's road from the home view, and the viewer's screenshots.
velora_test(NAME study_material_road TIMEOUT 600
  SOURCES account_screens_fixture.h study_material_road_test.cpp ui/test_environment.cpp
  DEPS velora_shell velora_study_material velora_test_server)
