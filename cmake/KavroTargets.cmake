# Shared helpers for the project's targets.

# One precompiled header with the Qt and standard headers nearly every file uses. It is named
# through the include path (<kb_pch.h>), never by its absolute path, so the compiler cache finds
# the same entries from any folder the checkout is in.
set(KB_PCH_DIR "${CMAKE_SOURCE_DIR}/cmake")

# kb_use_pch(<target> [<header>]): precompiles <header> (default <kb_pch.h>) for the target; the
# header is found on the target's include path.
function(kb_use_pch target)
  set(header "<kb_pch.h>")
  if(ARGC GREATER 1)
    set(header "${ARGV1}")
  endif()
  target_include_directories(${target} PRIVATE "${KB_PCH_DIR}")
  target_precompile_headers(${target} PRIVATE "${header}")
endfunction()

# kb_reuse_pch(<target> <from>): compiles the target against <from>'s precompiled header.
function(kb_reuse_pch target from)
  target_include_directories(${target} PRIVATE "${KB_PCH_DIR}")
  target_precompile_headers(${target} REUSE_FROM ${from})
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
  kb_reuse_pch(${target} TestHarness)
  if(NOT ARG_NO_CTEST)
    add_test(NAME ${area} COMMAND ${target})
    set_tests_properties(${area} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# kb_sources_using(<target> <regex> <out_var>): the target's C++ sources whose text matches.
function(kb_sources_using target regex out_var)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(found)
  foreach(src IN LISTS srcs)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${src_dir}/${src}")
    endif()
    if(src MATCHES "\\.(cpp|cxx|cc)$" AND EXISTS "${src}")
      file(STRINGS "${src}" uses REGEX "${regex}")
      if(uses)
        list(APPEND found "${src}")
      endif()
    endif()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# kb_define_for_users(<target> <name> <value>): defines <name> as <value> only in the target's
# sources that mention it, each then compiled on its own. For values that name this build's
# folders: the target's other sources compile the same in every clone and keep hitting the
# compiler cache. (Sources are read at configure time; scripts/build configures on every run.)
function(kb_define_for_users target name value)
  kb_sources_using(${target} "${name}" users)
  foreach(src IN LISTS users)
    set_property(SOURCE "${src}" TARGET_DIRECTORY ${target}
      APPEND PROPERTY COMPILE_DEFINITIONS "${name}=${value}")
  endforeach()
endfunction()

# kb_compile_alone_path_users(<dir>): in every target under <dir>, the sources that use the
# build's absolute folders (KB_ASSETS_BUILD_DIR, KB_SOURCE_DIR of build_info.h) are compiled
# on their own, outside the unity batches: in another clone only they miss the compiler cache.
function(kb_compile_alone_path_users dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      kb_sources_using(${target} "KB_ASSETS_BUILD_DIR|KB_SOURCE_DIR" users)
      foreach(src IN LISTS users)
        set_property(SOURCE "${src}" TARGET_DIRECTORY ${target}
          PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kb_compile_alone_path_users("${sub}")
  endforeach()
endfunction()
