velora_test(NAME share_package
  SOURCES share_package_test.cpp share_package_hostile_test.cpp
  DEPS velora_share_package)
