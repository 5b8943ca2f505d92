# How the sources are compiled and linked: each setting here is kept because
# a cold and a warm build measured it (docs/build.md, "How the build is made fast").

# The compiler cache. Depend mode hashes the headers the compiler itself
# listed (-MD) instead of running the preprocessor a second time on every
# miss; the sloppiness lets it cache files compiled with a precompiled header,
# and the precompiled header is known by the digest written beside it
# (cmake/tools/pch_compile.sh), which is the same in every clone.
#
# Its base folder is the deepest folder that holds both the sources and the
# build folder: ccache then names every file of the clone and of the build
# relative to the compilation's folder, so another clone of the same commit
# whose build folder lies at the same place beside or inside it is served
# from the same entries (the folder a compilation ran in is left out of the
# hash as well). The cache itself is ccache's own: $CCACHE_DIR, else
# ~/.cache/ccache.
find_program(CCACHE_PROGRAM ccache)
find_program(VELORA_ENV_PROGRAM env)
if(CCACHE_PROGRAM AND VELORA_ENV_PROGRAM AND NOT MSVC)
  set(_base ${PROJECT_SOURCE_DIR})
  cmake_path(IS_PREFIX _base ${PROJECT_BINARY_DIR} NORMALIZE _inside)
  while(NOT _inside)
    cmake_path(GET _base PARENT_PATH _base)
    cmake_path(IS_PREFIX _base ${PROJECT_BINARY_DIR} NORMALIZE _inside)
  endwhile()
  # Never the root folder: system headers would be named relative too.
  if(_base STREQUAL "/")
    set(_base ${PROJECT_SOURCE_DIR})
  endif()
  set(_launcher ${VELORA_ENV_PROGRAM} CCACHE_DEPEND=true CCACHE_PCH_EXTSUM=true
    CCACHE_BASEDIR=${_base} CCACHE_NOHASHDIR=true
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
elseif(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Debug information: file and line tables by default, which is what a
# backtrace, a crash report and a profiler read; full variable information
# costs most of the compile time of the tests and is asked for only when
# debugging (-DVELORA_DEBUG_INFO=full).
set(VELORA_DEBUG_INFO "lines" CACHE STRING "Debug information: lines, full or none")
set_property(CACHE VELORA_DEBUG_INFO PROPERTY STRINGS lines full none)
if(NOT MSVC)
  if(VELORA_DEBUG_INFO STREQUAL "lines")
    add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  elseif(VELORA_DEBUG_INFO STREQUAL "none")
    add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g0>)
  endif()
endif()

# mold links in a fraction of the time GNU ld takes.
if(NOT MSVC AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(VELORA_MOLD mold)
  if(VELORA_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()
