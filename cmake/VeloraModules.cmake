# Every area of the application library is a static library of its own
# ("module"), so that a test links only the areas it exercises and a
# half-finished area never blocks the build of another. The shared library
# data/app.so links all of them.
#
#   velora_module(NAME models SOURCES models.cpp ... DEPS velora_core Qt6::Gui)
#
# Modules are declared in app/modules/*.cmake, tests in tests/modules/*.cmake,
# benchmarks in bench/modules/*.cmake.
set_property(GLOBAL PROPERTY VELORA_MODULES "")

# The precompiled headers that modules built on velora_core reuse
# (cmake/pch/app.h). They are built with the definitions of the libraries
# velora_core links, which every such module has, and the widget headers'
# folders without their definitions, so that a module's own QT_*_LIB set
# does not make the compiler refuse them. A module that uses neither
# velora_core nor a module built on it compiles without them.
option(VELORA_PRECOMPILED_HEADERS "Precompile the headers most sources include" ON)
option(VELORA_UNITY_BUILD "Compile a target's sources in batches, one compiler run per batch" ON)
set(VELORA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
option(VELORA_UNITY_DEBUG "Print each source's batch and the names that placed it" OFF)
set_property(GLOBAL PROPERTY VELORA_PCH_MODULES "")
if(VELORA_PRECOMPILED_HEADERS AND NOT MSVC)
  add_library(velora_app_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/app.cpp)
  target_link_libraries(velora_app_pch PRIVATE Qt6::Core QCoro6::Core Boost::json)
  target_include_directories(velora_app_pch PRIVATE
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Named through an include folder, so that the header CMake writes to
    # include it (cmake_pch.hxx) reads the same in every clone. (GCC reads
    # that header as text where it refuses the precompiled one, in targets
    # without this include folder.)
    target_include_directories(velora_app_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake)
    target_precompile_headers(velora_app_pch PRIVATE [["pch/app.h"]])
    # clang records the headers' times in the precompiled header and refuses
    # it once a header is newer, as in another clone that the compiler cache
    # serves; ccache needs them left out.
    target_compile_options(velora_app_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  else()
    target_precompile_headers(velora_app_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/app.h)
  endif()
  set_target_properties(velora_app_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  # The precompiled header names the folders it was made in, so it differs
  # from clone to clone: it is compiled here without the compiler cache (a
  # copy made in another clone would send this clone's dependency lists to
  # that clone's files), and beside it goes "<pch>.sum", which the cache
  # hashes in its place (CCACHE_PCH_EXTSUM, cmake/VeloraBuild.cmake): the same
  # in every clone of one commit.
  find_program(VELORA_BASH bash)
  if(VELORA_BASH)
    set_target_properties(velora_app_pch PROPERTIES CXX_COMPILER_LAUNCHER
      "${VELORA_BASH};${PROJECT_SOURCE_DIR}/cmake/tools/pch_compile.sh;${PROJECT_SOURCE_DIR};${CMAKE_BINARY_DIR}")
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Only the precompiled header itself: CMake also passes the header that
    # includes it, by its absolute path, behind -Xclang where the compiler
    # cache cannot make it relative.
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
  endif()
endif()

# A target's sources compiled in batches, each batch one compiler run that
# reads the headers its files share once. Files of one batch share one
# translation unit, so the names each declares at file level (in an anonymous
# namespace, `static`, or a type or alias of its own) must differ: the batches
# are made here, at most VELORA_UNITY_BATCH_SIZE files each, and a file joins
# only a batch whose files declare none of its names. Names are read from the
# lines that begin at the first column (declarations at namespace level) and
# rather too many than too few. A `using namespace` reaches the files after it,
# so a file with one shares a batch only with files that have the same ones;
# a file that defines a macro ends its batch.
# Each file of a batch is seen as included from the batch, so GCC's warning
# about types of an anonymous namespace used "in a header" does not apply.
set(_velora_not_names
  if for while switch return sizeof decltype alignof alignas static_assert noexcept requires
  defined throw new delete case default co_await co_return co_yield operator)

# _velora_file_names(PATH DEFS USES MODE): DEFS the file-level names PATH
# declares; USES its using-declarations as NAME@TEXT (the same one in two files
# is no clash); MODE "last" (it defines a macro) or "", then "@" and the
# namespaces its using-directives name.
function(_velora_file_names path out_defs out_uses out_mode)
  get_property(known GLOBAL PROPERTY "_velora_names_${path}" SET)
  if(known)
    get_property(defs GLOBAL PROPERTY "_velora_names_${path}")
    get_property(uses GLOBAL PROPERTY "_velora_uses_${path}")
    get_property(mode GLOBAL PROPERTY "_velora_mode_${path}")
  else()
    file(READ ${path} text)
    # One line per list element: no list separators or escapes inside.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE "[" "" text "${text}")
    string(REPLACE "]" "" text "${text}")
    string(REGEX MATCHALL "\n[A-Za-z_#][^\n]*" lines "\n${text}")
    set(defs "")
    set(uses "")
    set(mode "")
    set(namespaces "")
    set(id "[A-Za-z_][A-Za-z0-9_]*")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line MATCHES "^#[ \t]*define")
        set(mode "last")
      elseif(line MATCHES "^#")
      elseif(line MATCHES "^using[ \t]+namespace[ \t]+([A-Za-z0-9_:]+)")
        set(ns ${CMAKE_MATCH_1})
        if(NOT ns MATCHES "[Ll]iterals$")
          list(APPEND namespaces ${ns})
        endif()
      elseif(line MATCHES "^using[ \t]+(${id})[ \t]*=")
        list(APPEND defs ${CMAKE_MATCH_1})
      elseif(line MATCHES "^using[ \t]+(typename[ \t]+)?([A-Za-z0-9_:]*::)?(${id})[ \t]*,")
        list(APPEND uses "${CMAKE_MATCH_3}@${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      elseif(line MATCHES "^(template[ \t]*<[^>]*>[ \t]*)?(class|struct|union|enum)[ \t]+((class|struct)[ \t]+)?(${id})")
        list(APPEND defs ${CMAKE_MATCH_5})
      elseif(line MATCHES "^(namespace|extern|public|private|protected|template[ \t]*<[^>]*>[ \t]*$)")
      else()
        string(FIND "${line}" "(" paren)
        if(paren GREATER -1)
          string(SUBSTRING "${line}" 0 ${paren} prefix)
        else()
          set(prefix "${line}")
        endif()
        string(STRIP "${prefix}" prefix)
        if(prefix MATCHES "(^|[^:A-Za-z0-9_])operator[ \t]*([^ \t]*)$")
          list(APPEND defs "operator${CMAKE_MATCH_2}")
        elseif(prefix MATCHES "${id}[ \t]*=([^=]|$)")
          string(REGEX MATCHALL "${id}[ \t]*=([^=]|$)" assigned "${prefix}")
          foreach(a ${assigned})
            string(REGEX MATCH "^${id}" a "${a}")
            list(APPEND defs ${a})
          endforeach()
        elseif(paren GREATER -1)
          # A macro's name alone before the parenthesis (TEST_F) declares nothing here.
          if(NOT prefix MATCHES "^[A-Z][A-Z0-9_]*$" AND prefix MATCHES "(^|[^:A-Za-z0-9_])(${id})$")
            list(APPEND defs ${CMAKE_MATCH_2})
          endif()
        elseif(prefix MATCHES "(^|[^:A-Za-z0-9_])(${id})[ \t]*[{,]")
          list(APPEND defs ${CMAKE_MATCH_2})
        endif()
      endif()
    endforeach()
    list(REMOVE_ITEM defs ${_velora_not_names})
    list(REMOVE_DUPLICATES defs)
    list(REMOVE_DUPLICATES uses)
    list(REMOVE_DUPLICATES namespaces)
    list(SORT namespaces)
    string(REPLACE ";" "," namespaces "${namespaces}")
    set(mode "${mode}@${namespaces}")
    set_property(GLOBAL PROPERTY "_velora_names_${path}" "${defs}")
    set_property(GLOBAL PROPERTY "_velora_uses_${path}" "${uses}")
    set_property(GLOBAL PROPERTY "_velora_mode_${path}" "${mode}")
  endif()
  set(${out_defs} "${defs}" PARENT_SCOPE)
  set(${out_uses} "${uses}" PARENT_SCOPE)
  set(${out_mode} "${mode}" PARENT_SCOPE)
endfunction()

function(_velora_unity target)
  if(NOT VELORA_UNITY_BUILD)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes a batch's files for headers and warns of their types that
    # hold a type of an anonymous namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  # moc's output for the target's headers joins a batch too, instead of
  # being compiled on its own (mocs_compilation.cpp), so it reuses the
  # headers the batch has read. The wrapper names it through the autogen
  # include folder, so its text is the same in every build folder.
  get_target_property(automoc ${target} AUTOMOC)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(automoc AND NOT multi_config)
    set(mocs ${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs.cpp)
    file(CONFIGURE OUTPUT ${mocs} CONTENT "// moc's output for ${target}'s headers, compiled in one of its batches.\n#include \"../mocs_compilation.cpp\"\n")
    target_sources(${target} PRIVATE ${mocs})
    set_source_files_properties(${mocs} PROPERTIES SKIP_AUTOGEN ON)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES HEADER_FILE_ONLY ON)
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batches 0)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE)
    get_source_file_property(generated ${src} GENERATED)
    if(generated OR NOT EXISTS ${path})
      # Made by the build: compiled alone, in the first configure as in
      # every later one (it exists only after the first build).
      continue()
    endif()
    _velora_file_names(${path} defs uses mode)
    string(REGEX REPLACE "^[^@]*@" "" namespaces "${mode}")
    string(REGEX REPLACE "@.*" "" mode "${mode}")
    set(use_names "")
    foreach(u ${uses})
      string(REGEX REPLACE "@.*" "" n "${u}")
      list(APPEND use_names ${n})
    endforeach()
    set(chosen "")
    if(batches GREATER 0)
      math(EXPR last "${batches} - 1")
      foreach(b RANGE ${last})
        if(_full_${b} OR NOT _namespaces_${b} STREQUAL namespaces)
          continue()
        endif()
        set(clash OFF)
        foreach(n ${defs})
          if(n IN_LIST _defs_${b} OR n IN_LIST _usenames_${b})
            set(clash ON)
            break()
          endif()
        endforeach()
        if(NOT clash)
          foreach(u ${uses})
            string(REGEX REPLACE "@.*" "" n "${u}")
            if(n IN_LIST _defs_${b} OR (n IN_LIST _usenames_${b} AND NOT u IN_LIST _uses_${b}))
              set(clash ON)
              break()
            endif()
          endforeach()
        endif()
        if(NOT clash)
          set(chosen ${b})
          break()
        endif()
      endforeach()
    endif()
    if(chosen STREQUAL "")
      set(chosen ${batches})
      math(EXPR batches "${batches} + 1")
      set(_defs_${chosen} "")
      set(_uses_${chosen} "")
      set(_usenames_${chosen} "")
      set(_files_${chosen} "")
      set(_count_${chosen} 0)
      set(_full_${chosen} OFF)
      set(_namespaces_${chosen} "${namespaces}")
    endif()
    list(APPEND _defs_${chosen} ${defs})
    list(APPEND _uses_${chosen} ${uses})
    list(APPEND _usenames_${chosen} ${use_names})
    list(APPEND _files_${chosen} ${path})
    math(EXPR _count_${chosen} "${_count_${chosen}} + 1")
    if(_count_${chosen} GREATER_EQUAL VELORA_UNITY_BATCH_SIZE OR mode STREQUAL "last")
      set(_full_${chosen} ON)
    endif()
    if(VELORA_UNITY_DEBUG)
      message(STATUS "unity ${target}_${chosen} ${src}: ${defs} ${uses} ${mode} ${namespaces}")
    endif()
  endforeach()
  # Each batch is a source of the build folder that includes its files by
  # their path relative to it, not by the absolute path a clone happens to
  # lie at: the same commit gives the same batches, byte for byte, in every
  # clone whose build folder lies at the same place in it, so the compiler
  # cache serves one clone what another compiled. The files themselves stay
  # in the target as headers (moc still reads them).
  if(batches GREATER 0)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
    math(EXPR last "${batches} - 1")
    foreach(b RANGE ${last})
      set(content "// Batch ${b} of ${target}: its files compiled as one translation unit.\n")
      foreach(path ${_files_${b}})
        file(RELATIVE_PATH rel ${dir} ${path})
        string(APPEND content "#include \"${rel}\"\n")
      endforeach()
      # Written only when its text changes, so an unchanged batch is not compiled again.
      file(CONFIGURE OUTPUT ${dir}/batch_${b}.cpp CONTENT "${content}" @ONLY)
      target_sources(${target} PRIVATE ${dir}/batch_${b}.cpp)
      set_source_files_properties(${dir}/batch_${b}.cpp PROPERTIES SKIP_AUTOGEN ON)
      set_source_files_properties(${_files_${b}} PROPERTIES HEADER_FILE_ONLY ON)
      foreach(path ${_files_${b}})
        set_property(GLOBAL APPEND PROPERTY VELORA_BATCHED_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}|${path}")
      endforeach()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VELORA_BATCHED_TARGETS ${target})
  endif()
endfunction()

function(_velora_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _velora_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A file that a target compiles in a batch is a header for every target of
# its folder (source properties belong to the folder). A target of that folder
# that compiles its sources one by one gets such a file back through a source
# of its own that includes it, like a batch of one. Called once every target
# is declared.
function(velora_compile_batched_sources_alone)
  get_property(batched GLOBAL PROPERTY VELORA_BATCHED_SOURCES)
  get_property(batched_targets GLOBAL PROPERTY VELORA_BATCHED_TARGETS)
  _velora_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target IN_LIST batched_targets OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    foreach(src ${sources})
      if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
      if("${source_dir}|${path}" IN_LIST batched)
        get_filename_component(name ${path} NAME_WE)
        set(dir ${binary_dir}/${target}_batches)
        file(RELATIVE_PATH rel ${dir} ${path})
        file(CONFIGURE OUTPUT ${dir}/alone_${name}.cpp
          CONTENT "// ${name} for ${target}, which compiles its files one by one.\n#include \"${rel}\"\n" @ONLY)
        target_sources(${target} PRIVATE ${dir}/alone_${name}.cpp)
        set_source_files_properties(${dir}/alone_${name}.cpp DIRECTORY ${source_dir} PROPERTIES SKIP_AUTOGEN ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# moc reads only the project's own headers. Given the include folders of
# Qt, Boost and the rest, it also reads every library header a class's header
# includes, some four hundred for a widget: about 1.9 s of processor time
# per header against 0.03 s (measured on a loaded machine), and there are over a hundred such headers, in
# every fresh build folder, as moc's output is not cached. What moc needs of
# a class (Q_OBJECT, signals, properties, the types' names) is in the class's
# own header; what it took from Qt's headers was a few #includes that Qt's
# own classes ask of their moc output (Q_MOC_INCLUDE) and an extra
# registration of two D-Bus argument types that Qt 6 also finds in the
# meta-object's type table. A wrapper in the build folder passes moc only the
# include folders inside the sources or the build. Called once every target
# is declared.
function(velora_moc_project_headers_only)
  if(WIN32 OR APPLE OR NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    return()
  endif()
  set(wrapper ${CMAKE_BINARY_DIR}/velora_moc)
  file(CONFIGURE OUTPUT ${wrapper}.in @ONLY CONTENT [[#!/bin/sh
# moc with only the include folders of the sources and the build
# (velora_moc_project_headers_only in cmake/VeloraModules.cmake).
for a do
  shift
  case $a in
    -I'@PROJECT_SOURCE_DIR@' | -I'@PROJECT_SOURCE_DIR@'/* | -I'@PROJECT_BINARY_DIR@' | -I'@PROJECT_BINARY_DIR@'/*) set -- "$@" "$a" ;;
    -I*) ;;
    *) set -- "$@" "$a" ;;
  esac
done
exec '@moc@' "$@"
]])
  file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  _velora_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

# The targets not made by velora_module, velora_test or velora_bench (the
# programs, helper programs and libraries declared directly) get the Qt code
# generators only where a source needs them, as those do
# (_velora_needs_moc). Called once every target is declared. A target whose
# sources are compiled in batches keeps what it was given then: its batches
# already include moc's output.
function(velora_autogen_where_needed)
  _velora_targets_in(${PROJECT_SOURCE_DIR} targets)
  get_property(batched GLOBAL PROPERTY VELORA_BATCHED_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR target IN_LIST batched)
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(autouic ${target} AUTOUIC)
    get_target_property(autorcc ${target} AUTORCC)
    if(NOT automoc AND NOT autouic AND NOT autorcc)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(sources MATCHES "\\.(ui|qrc)(;|$)")
      continue()
    endif()
    _velora_needs_moc(needs ${source_dir} ${sources})
    if(NOT needs)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
  endforeach()
endfunction()

function(velora_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  _velora_module_library(velora_${M_NAME} ${PROJECT_SOURCE_DIR}/app "${M_SOURCES}" "${M_DEPS}")
  set_property(GLOBAL APPEND PROPERTY VELORA_MODULES velora_${M_NAME})
endfunction()

# velora_common_module(NAME text SOURCES text/text_analysis.cpp DEPS Qt6::Core)
# A module of the layer below both programs (common/, declared in
# common/modules/*.cmake): Qt Core and the standard library, no widgets and
# no network. Its files are named from common/ ("text/text_analysis.h").
# The application library and the server link what they use of it.
function(velora_common_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  _velora_module_library(velora_${M_NAME} ${PROJECT_SOURCE_DIR}/common "${M_SOURCES}" "${M_DEPS}")
  set_property(GLOBAL APPEND PROPERTY VELORA_COMMON_MODULES velora_${M_NAME})
endfunction()

# A module's static library: its files named from `root`, moc where needed,
# compiled in batches, and with the shared precompiled headers when it is
# built on velora_core.
function(_velora_module_library target root sources deps)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${deps})
  _velora_moc_only_if_needed(${target} ${sources})
  _velora_unity(${target})
  if(TARGET velora_app_pch)
    get_property(with_pch GLOBAL PROPERTY VELORA_PCH_MODULES)
    set(on_core OFF)
    foreach(dep ${deps})
      if(dep IN_LIST with_pch)
        set(on_core ON)
      endif()
    endforeach()
    if(on_core OR target STREQUAL "velora_core")
      target_precompile_headers(${target} REUSE_FROM velora_app_pch)
      set_property(GLOBAL APPEND PROPERTY VELORA_PCH_MODULES ${target})
    endif()
  endif()
endfunction()

# Runs moc (the Qt code generators) for a target only when one of its sources,
# or a header beside one (name.h, name_p.h, name.hpp), declares a QObject or
# includes moc's output: the same files moc itself would look at. Most
# modules, tests and programs have none, and each code generator step costs
# a process in every new build folder and waits for every library the target
# links before the target's own files compile.
function(_velora_needs_moc out source_dir)
  set(needs OFF)
  foreach(src ${ARGN})
    if(NOT src MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    string(REGEX REPLACE "\\.[^./]*$" "" base ${path})
    foreach(f ${path} ${base}.h ${base}_p.h ${base}.hpp)
      if(EXISTS ${f})
        file(STRINGS ${f} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#[ \t]*include[ \t]*[\"<][^\">]*moc")
        if(hits)
          set(needs ON)
          break()
        endif()
      endif()
    endforeach()
    if(needs)
      break()
    endif()
  endforeach()
  set(${out} ${needs} PARENT_SCOPE)
endfunction()

function(_velora_moc_only_if_needed target)
  _velora_needs_moc(needs ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
  if(NOT needs)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
endfunction()

# Test code (not the code under test, which every target links as built for
# the program) is compiled with -Og under GCC and -O0 under clang: it runs
# once per test case, and optimising it took almost half its compile time
# (clang's -Og optimises as much as its -O1, twice the time of -O0).
# Unoptimised, most of a test batch's time goes to reading headers, so the
# test executables reuse precompiled ones (velora_test_pch, tests/CMakeLists.txt).
function(velora_test_code target)
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:RelWithDebInfo,Release>:$<IF:$<CXX_COMPILER_ID:Clang>,-O0,-Og>>)
endfunction()

# velora_test(NAME storage SOURCES storage_test.cpp DEPS velora_storage
#             [TIMEOUT seconds] [PROPERTIES RUN_SERIAL TRUE ...])
# Tests of neighbouring areas share one executable: those declared in
# tests/modules/<digit>*.cmake make up velora_tests_<digit>, compiled in
# batches like any target, so the headers a test file includes are read once
# per batch instead of once per file, and each executable is linked once.
# `<name>_test` stays a target that builds the executable holding the test.
# Every test is built with the same definitions and helper programs
# (velora_test_common below); the cases of a suite run in one process
# (_velora_test_suites below), with the longest TIMEOUT of its executable.
# A test with PROPERTIES (they go to every case of its executable) gets an
# executable of its own, `<name>_test`.
# The test main sets VELORA_ASSET_DIR and VELORA_TEST_BIN (the build folder)
# for every test process, and a fresh VELORA_HOME.
set_property(GLOBAL PROPERTY VELORA_TEST_GROUPS "")
function(velora_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(sources "")
  foreach(src ${T_SOURCES})
    get_filename_component(path ${src} ABSOLUTE)
    list(APPEND sources ${path})
  endforeach()
  if(T_PROPERTIES)
    _velora_test_executable(${T_NAME}_test "${sources}" "${T_DEPS}" ${T_TIMEOUT} "${T_PROPERTIES}")
    return()
  endif()
  get_filename_component(file ${CMAKE_CURRENT_LIST_FILE} NAME)
  string(SUBSTRING ${file} 0 1 digit)
  set(group velora_tests_${digit})
  get_property(groups GLOBAL PROPERTY VELORA_TEST_GROUPS)
  if(NOT group IN_LIST groups)
    set_property(GLOBAL APPEND PROPERTY VELORA_TEST_GROUPS ${group})
    set_property(GLOBAL PROPERTY ${group}_TIMEOUT 0)
  endif()
  set_property(GLOBAL APPEND PROPERTY ${group}_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY ${group}_DEPS ${T_DEPS})
  get_property(timeout GLOBAL PROPERTY ${group}_TIMEOUT)
  if(T_TIMEOUT GREATER timeout)
    set_property(GLOBAL PROPERTY ${group}_TIMEOUT ${T_TIMEOUT})
  endif()
  add_custom_target(${T_NAME}_test)
  add_dependencies(${T_NAME}_test ${group})
endfunction()

# Makes the executables of the groups above; called once every test is declared.
function(velora_test_groups)
  get_property(groups GLOBAL PROPERTY VELORA_TEST_GROUPS)
  foreach(group ${groups})
    get_property(sources GLOBAL PROPERTY ${group}_SOURCES)
    get_property(deps GLOBAL PROPERTY ${group}_DEPS)
    get_property(timeout GLOBAL PROPERTY ${group}_TIMEOUT)
    list(REMOVE_DUPLICATES sources)
    list(REMOVE_DUPLICATES deps)
    _velora_test_executable(${group} "${sources}" "${deps}" ${timeout} "")
  endforeach()
endfunction()

function(_velora_test_executable target sources deps timeout properties)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE velora_test_main velora_test_common ${deps})
  velora_test_code(${target})
  if(TARGET velora_test_pch)
    target_precompile_headers(${target} REUSE_FROM velora_test_pch)
  endif()
  _velora_moc_only_if_needed(${target} ${sources})
  _velora_unity(${target})
  set_property(GLOBAL APPEND PROPERTY VELORA_TEST_TARGETS ${target})
  _velora_test_suites(${target} "${sources}" ${timeout} "ENVIRONMENT;QT_QPA_PLATFORM=offscreen;${properties}")
endfunction()

# Registers the cases of a test executable with ctest, one test per suite
# (cmake/VeloraTestSuites.cmake): a test process costs about a fifth of a
# second of processor time before its first case, mostly the dynamic loader,
# so a run of one process per case spent about a quarter of its time starting
# them. A
# suite's cases share the process; each gets a fresh VELORA_HOME and the
# process environment and default locale back as they were before it
# (tests/support/test_main.cpp). The suites of a source that can skip a case
# (GTEST_SKIP, also through a header of the tests it includes) keep one test
# per case, so that ctest reports the skip. So do the suites on the account
# screens' fixture: they drive the application's one account service against
# a server of each case's own, and a case of theirs crashed when it ran after
# other cases in the same process (the shadows kept a destroyed view's shapes;
# mended in app/ui/app_shadow.cpp): they stay apart until grouped runs of them
# have been many.
function(_velora_test_suites target sources timeout properties)
  set(per_case "")
  foreach(src ${sources})
    file(READ ${src} text)
    set(skips OFF)
    if(text MATCHES "GTEST_SKIP" OR text MATCHES "#include \"account_screens_fixture.h\"")
      set(skips ON)
    else()
      string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
      foreach(inc ${includes})
        string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" inc "${inc}")
        get_filename_component(own ${src} DIRECTORY)
        foreach(dir ${PROJECT_SOURCE_DIR}/tests ${own})
          if(EXISTS ${dir}/${inc})
            file(READ ${dir}/${inc} header)
            if(header MATCHES "GTEST_SKIP")
              set(skips ON)
            endif()
          endif()
        endforeach()
      endforeach()
    endif()
    if(skips)
      string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \n]*[A-Za-z0-9_]+" found "${text}")
      foreach(f ${found})
        string(REGEX REPLACE ".*\\([ \n]*" "" f "${f}")
        list(APPEND per_case ${f})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES per_case)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${base}.cmake\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${base}.cmake\" IS_NEWER_THAN \"${PROJECT_SOURCE_DIR}/cmake/VeloraTestSuites.cmake\")\n"
    "    include(\"${PROJECT_SOURCE_DIR}/cmake/VeloraTestSuites.cmake\")\n"
    "    velora_test_suites_list(EXE [==[$<TARGET_FILE:${target}>]==] WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      OUT [==[${base}.cmake]==] TIMEOUT ${timeout} PER_CASE ${per_case})\n"
    "  endif()\n"
    "  include(\"${base}.cmake\")\n"
    "  if(velora_suite_tests)\n"
    "    set_tests_properties(\${velora_suite_tests} PROPERTIES")
  foreach(p ${properties})
    string(APPEND content " [==[${p}]==]")
  endforeach()
  string(APPEND content ")\n"
    "  endif()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# A benchmark's code, or a library or helper program of the benchmarks: moc
# only where a source needs it, and the shared precompiled headers (it is
# compiled optimised, as the program is, and most of that time went to reading
# Qt's headers). A target of several files (a benchmark and the test helper it
# drives) compiles them in one batch.
function(velora_bench_code target)
  _velora_moc_only_if_needed(${target} ${ARGN})
  list(LENGTH ARGN count)
  if(count GREATER 1)
    _velora_unity(${target})
  endif()
  if(TARGET velora_app_pch)
    target_precompile_headers(${target} REUSE_FROM velora_app_pch)
  endif()
endfunction()

# velora_bench(NAME library SOURCES library_bench.cpp DEPS velora_models)
function(velora_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target ${B_NAME}_bench)
  add_executable(${target} ${B_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${target} PRIVATE velora_bench_support ${B_DEPS})
  velora_bench_code(${target} ${B_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VELORA_BENCHES ${target})
endfunction()

# velora_path_definitions(<target> <PRIVATE|PUBLIC|INTERFACE> NAME="path" ...)
# Folders and programs of the build that a test or benchmark needs, defined
# like target_compile_definitions but without the path in the compiler's
# arguments: NAME becomes velora_build_path("NAME") (cmake/build_paths/
# build_paths.h), which reads the path from one generated source per build
# folder (velora_build_paths, made by velora_build_paths_table() once every
# target is declared). A path in the arguments would differ from clone to
# clone, and every file compiled with it would miss the compiler cache.
function(velora_path_definitions target)
  set(scope PRIVATE)
  foreach(entry ${ARGN})
    if(entry MATCHES "^(PRIVATE|PUBLIC|INTERFACE)$")
      set(scope ${entry})
      continue()
    endif()
    if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"?([^\"]*)\"?$")
      message(FATAL_ERROR "velora_path_definitions: ${entry} is not NAME=\"path\"")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(value "${CMAKE_MATCH_2}")
    get_property(known GLOBAL PROPERTY VELORA_BUILD_PATH_${name} SET)
    if(known)
      get_property(old GLOBAL PROPERTY VELORA_BUILD_PATH_${name})
      if(NOT old STREQUAL value)
        message(FATAL_ERROR "velora_path_definitions: ${name} is ${old} elsewhere, ${value} for ${target}")
      endif()
    else()
      set_property(GLOBAL PROPERTY VELORA_BUILD_PATH_${name} "${value}")
      set_property(GLOBAL APPEND PROPERTY VELORA_BUILD_PATH_NAMES ${name})
    endif()
    target_compile_definitions(${target} ${scope} "${name}=velora_build_path(\"${name}\")")
    target_link_libraries(${target} ${scope} velora_build_paths)
  endforeach()
endfunction()

# The one source that holds the paths of velora_path_definitions().
function(velora_build_paths_table)
  get_property(names GLOBAL PROPERTY VELORA_BUILD_PATH_NAMES)
  set(rows "")
  foreach(name ${names})
    get_property(value GLOBAL PROPERTY VELORA_BUILD_PATH_${name})
    string(APPEND rows "    {\"${name}\", \"${value}\"},\n")
  endforeach()
  set(source ${CMAKE_BINARY_DIR}/velora_build_paths.cpp)
  file(GENERATE OUTPUT ${source} CONTENT
"// The folders and programs of this build folder (velora_path_definitions).
#include \"build_paths.h\"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
struct BuildPath {
    const char *name;
    const char *path;
};
const BuildPath buildPaths[] = {
${rows}};
} // namespace

const char *velora_build_path(const char *name)
{
    for (const BuildPath &p : buildPaths) {
        if (std::strcmp(p.name, name) == 0)
            return p.path;
    }
    std::fprintf(stderr, \"velora_build_path: no path named %s\\n\", name);
    std::abort();
}
")
  add_library(velora_build_paths STATIC ${source})
  target_include_directories(velora_build_paths PUBLIC ${PROJECT_SOURCE_DIR}/cmake/build_paths)
  set_target_properties(velora_build_paths PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()
