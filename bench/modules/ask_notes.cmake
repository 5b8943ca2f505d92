# Questions about the notes over the semester library, answered by
# velora-server on loopback, and the screen opened on a long conversation.
if(TARGET velora_test_server AND TARGET velora_semester)
  velora_bench(NAME ask_notes SOURCES ask_notes_bench.cpp DEPS velora_semester velora_ask_notes velora_test_server)
endif()
