# Study material checked before it is kept or sent (shape, types and every
# quotation against its source) and the logistics filter of study items:
# the application checks what the server sends with it, and the server what
# its generators make.
velora_common_module(NAME study_validation
  SOURCES study/study_validation.cpp study/study_quality.cpp
  DEPS velora_text velora_core Qt6::Core)
