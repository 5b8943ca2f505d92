# The import options screen: the first material pages in the layout and on
# the paper chosen, the arrangement, the paper and the page range.
velora_module(NAME import_options
  SOURCES import/import_options.cpp
  DEPS velora_import velora_ui_extra velora_ui velora_pages velora_library velora_language velora_models
       velora_core Qt6::Widgets QCoro6::Core)
