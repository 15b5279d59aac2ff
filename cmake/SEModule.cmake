# Building a module library on the framework (se_sdk2/).

# se_add_framework(target MAGIC m ROUTINE_WORDS n [DIAGNOSTICS]): the
# framework's sources compiled into `target` with these traits. Each module
# names its traits once, as <MODULE>_TRAITS, for its library, its tests and
# its fuzz targets.
function(se_add_framework target)
  cmake_parse_arguments(ARG "DIAGNOSTICS" "MAGIC;ROUTINE_WORDS" "" ${ARGN})
  get_target_property(sources se_sdk2 SE_FRAMEWORK_SOURCES)
  target_sources(${target} PRIVATE ${sources})
  # Public, so that the modules built on framework objects see the traits.
  target_link_libraries(${target} PUBLIC se_sdk2)
  target_compile_definitions(${target} PUBLIC
    SE_AUDIO_MAGIC=${ARG_MAGIC} SE_ROUTINE_HANDLE_WORDS=${ARG_ROUTINE_WORDS})
  if(ARG_DIAGNOSTICS)
    target_compile_definitions(${target} PUBLIC SE_DIAGNOSTICS=1)
  endif()
endfunction()

# se_add_framework_objects(name MAGIC m ROUTINE_WORDS n [DIAGNOSTICS]): the
# framework compiled once, for the modules that share these traits.
function(se_add_framework_objects name)
  add_library(${name} OBJECT)
  se_add_framework(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# build/<preset>/lib holds the deliverables alone, each marked DELIVERABLE
# where it is declared; every other library a module could be (the tests'
# probe, broken and planted-fault modules, and any added later) lands in
# build/<preset>/test-lib unasked.
set(SE_DELIVERABLE_DIR ${CMAKE_BINARY_DIR}/lib)
set(SE_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/test-lib)

# se_module_output(target [DELIVERABLE]): the library's folder.
function(se_module_output target)
  cmake_parse_arguments(ARG "DELIVERABLE" "" "" ${ARGN})
  set(dir ${SE_TEST_MODULE_DIR})
  if(ARG_DELIVERABLE)
    set(dir ${SE_DELIVERABLE_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()

# se_add_module(Name SOURCES ... MAGIC m ROUTINE_WORDS n [DIAGNOSTICS]
# [DELIVERABLE]) gives Name.so or Name.dll exporting exactly the two entry
# points, undecorated, with the C convention: in lib/ when DELIVERABLE, else
# in test-lib/. With FRAMEWORK objects instead of the traits, the framework
# comes from se_add_framework_objects.
function(se_add_module name)
  cmake_parse_arguments(ARG "DIAGNOSTICS;DELIVERABLE" "MAGIC;ROUTINE_WORDS;FRAMEWORK" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  if(ARG_FRAMEWORK)
    # The objects were compiled with their traits already.
    if(ARG_MAGIC OR ARG_ROUTINE_WORDS OR ARG_DIAGNOSTICS)
      message(FATAL_ERROR "se_add_module(${name}): traits and FRAMEWORK objects both given")
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_FRAMEWORK})
  else()
    set(diag)
    if(ARG_DIAGNOSTICS)
      set(diag DIAGNOSTICS)
    endif()
    se_add_framework(${name} MAGIC ${ARG_MAGIC} ROUTINE_WORDS ${ARG_ROUTINE_WORDS} ${diag})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set(deliverable)
  if(ARG_DELIVERABLE)
    set(deliverable DELIVERABLE)
  endif()
  se_module_output(${name} ${deliverable})
  if(WIN32)
    # Explicit dllexport only; nothing of the static runtimes leaks out.
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map -Wl,--no-undefined)
  endif()
endfunction()
