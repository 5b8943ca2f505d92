# Hashes of texts that stay the same on every run and machine, for stored keys.
velora_common_module(NAME stable_hash
  SOURCES hash/stable_hash.cpp
  DEPS Qt6::Core)
