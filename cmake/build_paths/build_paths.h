// The folders and programs of the build that tests and benchmarks use
// (VELORA_BUILD_DIR, STUDY_TEST_DATA, VELORA_PROGRAM, ...). A target that has
// them (velora_path_definitions in cmake/VeloraModules.cmake) gets each name
// as a macro for velora_build_path("NAME"): a NUL-terminated path, read from
// one source generated in the build folder, so that the files using them are
// compiled the same in every clone.
#pragma once

const char *velora_build_path(const char *name);
