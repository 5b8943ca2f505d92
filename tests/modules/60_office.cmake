velora_test(NAME office
  SOURCES import/office_package_test.cpp
  DEPS velora_office ZLIB::ZLIB)
