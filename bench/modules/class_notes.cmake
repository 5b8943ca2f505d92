# The reference text of a page against a two-hour class recording.
velora_bench(NAME class_notes SOURCES class_notes_bench.cpp DEPS velora_class_notes)
