# Shared helpers for the project's targets.

# One precompiled header with the Qt and standard headers nearly every file uses.
set(KB_PCH_HEADER "${CMAKE_SOURCE_DIR}/cmake/kb_pch.h")

function(kb_use_pch target)
  target_precompile_headers(${target} PRIVATE "${KB_PCH_HEADER}")
endfunction()

# Gathers the sources of a folder tree; new files join the build on the next configure.
function(kb_glob_sources out_var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${dir}/*.cpp" "${dir}/*.h")
    list(APPEND result ${found})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# One GoogleTest program per area: every .cpp under tests/<area>/ goes into kb_test_<area>.
# kb_add_test_area(<area> [TIMEOUT seconds] [LIBS ...] [NO_CTEST])
function(kb_add_test_area area)
  cmake_parse_arguments(ARG "NO_CTEST" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.h")
  set(target kb_test_${area})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE TestHarness ${ARG_LIBS})
  target_precompile_headers(${target} REUSE_FROM TestHarness)
  if(NOT ARG_NO_CTEST)
    add_test(NAME ${area} COMMAND ${target})
    set_tests_properties(${area} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
