velora_test(NAME checklist
  SOURCES screens/library/notebook_tree_checklist_test.cpp ui/test_environment.cpp
  DEPS velora_checklist)
