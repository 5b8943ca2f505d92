# Mind maps of about 500 ideas from the semester library: build and layout,
# a full repaint of the canvas, a zoom press until the next frame.
if(TARGET velora_semester)
  velora_bench(NAME mind_map SOURCES mind_map_bench.cpp DEPS velora_semester velora_mind_map Qt6::Test)
  velora_path_definitions(mind_map_bench PRIVATE VELORA_BENCH_ASSET_DIR="${VELORA_ASSET_DIR}")
endif()
