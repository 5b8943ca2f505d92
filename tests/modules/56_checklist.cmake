velora_test(NAME checklist
  SOURCES notebook_tree_checklist_test.cpp ui/test_environment.cpp
  DEPS velora_checklist)
