velora_test(NAME share_package
  SOURCES share_package_test.cpp share_package_hostile_test.cpp
  DEPS velora_share_package)
velora_test(NAME share_flow
  SOURCES share_flow_test.cpp
  DEPS velora_share_flow)
add_dependencies(share_flow_test velora_assets)
