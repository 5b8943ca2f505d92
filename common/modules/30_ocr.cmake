# Text recognition of page pictures, for the program's PDF helper and the
# study server: recognised lines joined, the bounds on one recognition, and
# Tesseract (not on Windows, where the helper uses the Windows Runtime).
if(WIN32)
  velora_common_module(NAME ocr
    SOURCES ocr/ocr.cpp
    DEPS Qt6::Core)
else()
  pkg_check_modules(VELORA_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  velora_common_module(NAME ocr
    SOURCES ocr/ocr.cpp ocr/tesseract_ocr.cpp
    DEPS Qt6::Core PkgConfig::VELORA_TESSERACT)
  # Recognition's thread teams are sized to the free processors
  # (ocr/tesseract_ocr.cpp). Private: the OpenMP flag would otherwise reach
  # every target that links recognition and keep it off the precompiled headers.
  target_link_libraries(velora_ocr PRIVATE OpenMP::OpenMP_CXX)
endif()
