# How the tree is compiled and linked fast: a compiler cache that works with the precompiled
# headers, a fast linker, lighter debug information and a shared app library for the test
# programs. None of it changes what is compiled or tested.

# --- Compiler cache ---------------------------------------------------------------------------
# Every compile goes through ccache with the settings precompiled headers need. The checkout's
# root is the cache's base directory and debug-info paths are mapped, so a rebuild after
# `git clean -xfd` and a clone in another folder hit the same entries. The cache lives in the
# user's cache folder (CCACHE_DIR when set), capped at KB_CCACHE_MAXSIZE.
option(KB_CCACHE "Compile through ccache when it is installed" ON)
set(KB_CCACHE_MAXSIZE "5G" CACHE STRING
  "Size cap of the compiler cache (applies to the cache folder the build uses)")
find_program(CCACHE_PROGRAM ccache)
if(KB_CCACHE AND CCACHE_PROGRAM)
  set(KB_CCACHE_LAUNCHER "${CMAKE_BINARY_DIR}/kb-ccache")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/kb-ccache.in" "${KB_CCACHE_LAUNCHER}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${KB_CCACHE_LAUNCHER}")
  # With it ccache can hash a source that is compiled against a precompiled header.
  add_compile_options(-fpch-preprocess)
endif()
# QtTest defines the test's source and build folders as absolute paths for QFINDTESTDATA, which
# the tests do not use (they find their data through the harness). In every test's flags and
# precompiled header they would make a clone in another folder miss the cache on every test file.
if(TARGET Qt6::Test)
  get_target_property(kb_qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER kb_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${kb_qt_test_defs}")
endif()
# Paths under the checkout appear relative in debug information and __FILE__, whatever folder
# the checkout is in.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

# --- Linker -----------------------------------------------------------------------------------
# mold, else lld, else the default linker.
include(CheckLinkerFlag)
if(NOT DEFINED KB_LINKER_FLAG)
  set(KB_LINKER_FLAG "")
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" KB_HAS_LINKER_${linker})
    if(KB_HAS_LINKER_${linker})
      set(KB_LINKER_FLAG "-fuse-ld=${linker}")
      break()
    endif()
  endforeach()
  set(KB_LINKER_FLAG "${KB_LINKER_FLAG}" CACHE STRING "Linker choice flag (empty: the default)")
endif()
if(KB_LINKER_FLAG)
  add_link_options("${KB_LINKER_FLAG}")
endif()

# --- Debug information ------------------------------------------------------------------------
# Debug builds carry line tables and function names (-g1): backtraces and breakpoints on lines
# work, at a fraction of the compile and link cost. Full information on request; the sanitizer
# build keeps it.
option(KB_FULL_DEBUG_INFO "Full debug information (-g) in Debug builds" OFF)
if(NOT KB_FULL_DEBUG_INFO AND NOT KB_SANITIZE)
  add_compile_options($<$<CONFIG:Debug>:-g1>)
endif()

# --- The app library --------------------------------------------------------------------------
# Debug builds link the app as a shared library: the test programs, tools and the program share
# one copy instead of each linking the whole app. Release (benchmarks) and the sanitizer build
# keep it static.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT KB_SANITIZE)
  set(KB_APP_LIBRARY_TYPE SHARED)
else()
  set(KB_APP_LIBRARY_TYPE STATIC)
endif()

# --- Unity build ------------------------------------------------------------------------------
# Off: measured on two cores, batches of eight cut a clean build's compiler time by 35 % (756 s
# to 488 s), short of the 40 % that would pay for keeping every file-private name distinct across
# a target. -DCMAKE_UNITY_BUILD=ON tries it; the tree builds and its tests pass that way.
if(CMAKE_UNITY_BUILD)
  # In a batch every source is an included file, where g++ 12 reports each coroutine frame that
  # holds a type of the source's anonymous namespace.
  add_compile_options(-Wno-subobject-linkage)
endif()
