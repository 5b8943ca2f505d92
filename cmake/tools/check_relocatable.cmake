# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -P check_relocatable.cmake
# Fails when a compilation of the build would read the folder the clone or its
# build folder lies at, so that another clone of the same commit could not be
# served its result by the compiler cache: a definition whose value is such a
# path (velora_path_definitions is the way to give one), a batch that includes
# its files by absolute path, the precompiled header's include, or a missing
# digest of the precompiled header. The one definition allowed a path is the
# program's own PDF helper in the build folder, which a single file of the
# runner reads (runner/velora.cmake).
set(problems "")
file(STRINGS ${BUILD_DIR}/compile_commands.json commands REGEX "\"command\":")
list(LENGTH commands count)
if(count EQUAL 0)
  message(FATAL_ERROR "no compilations in ${BUILD_DIR}/compile_commands.json")
endif()
foreach(command IN LISTS commands)
  string(REGEX MATCHALL "-D[A-Za-z_][A-Za-z0-9_]*=[^ ]*" definitions "${command}")
  foreach(d IN LISTS definitions)
    if(d MATCHES "^-DVELORA_PDF_HELPER_BUILT=")
      continue()
    endif()
    string(FIND "${d}" "${SOURCE_DIR}" in_source)
    string(FIND "${d}" "${BUILD_DIR}" in_build)
    if(in_source GREATER -1 OR in_build GREATER -1)
      string(REGEX MATCH "-o [^ ]+" object "${command}")
      list(APPEND problems "${object}: ${d}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE batches ${BUILD_DIR}/batch_*.cpp)
list(FILTER batches INCLUDE REGEX "_batches/batch_[0-9]+\\.cpp$")
list(LENGTH batches count)
if(count EQUAL 0)
  list(APPEND problems "no batch files under ${BUILD_DIR}")
endif()
set(pch ${BUILD_DIR}/CMakeFiles/velora_app_pch.dir/cmake_pch.hxx.pch)
if(EXISTS ${pch})
  list(APPEND batches ${BUILD_DIR}/CMakeFiles/velora_app_pch.dir/cmake_pch.hxx)
  if(NOT EXISTS ${pch}.sum)
    list(APPEND problems "${pch} has no digest beside it (${pch}.sum)")
  endif()
endif()
foreach(batch IN LISTS batches)
  file(STRINGS ${batch} absolute REGEX "^#include \"/")
  if(absolute)
    list(APPEND problems "${batch}: ${absolute}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "compilations that name this clone's folders:\n  ${text}")
endif()
