# Building a module library on the framework (se_sdk2/). Used by this tree
# and, through add_subdirectory(<tree>/se_sdk2), by a project of its own: see
# the README's "Writing your own module".

# What every target compiled with the framework's classes keeps: a hook that
# hides the base's virtual (a signature that no longer matches) is an error,
# not a hook the host never reaches.
function(se_framework_checks target)
  target_compile_options(${target} PRIVATE -Werror=overloaded-virtual)
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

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
  se_framework_checks(${target})
endfunction()

# se_add_framework_objects(name MAGIC m ROUTINE_WORDS n [DIAGNOSTICS]): the
# framework compiled once, for the modules that share these traits.
function(se_add_framework_objects name)
  add_library(${name} OBJECT)
  se_add_framework(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Where a module library lands. In this tree lib/ holds the deliverables
# alone, each declared DELIVERABLE; the top level sets
# SE_MODULE_OUTPUT_DIRECTORY to test-lib/, so every other module (the tests'
# probe, broken and planted-fault modules, any added later) lands there
# unasked; examples/ sets its own. A project of its own sets nothing: its
# modules are its deliverables, in <build>/lib.
# se_module_output(target [DELIVERABLE]) gives a library the folder.
function(se_module_output target)
  cmake_parse_arguments(ARG "DELIVERABLE" "" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/lib)
  if(NOT ARG_DELIVERABLE AND SE_MODULE_OUTPUT_DIRECTORY)
    set(dir ${SE_MODULE_OUTPUT_DIRECTORY})
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()

# se_add_module(Name SOURCES ... MAGIC m ROUTINE_WORDS n [DIAGNOSTICS]
# [DELIVERABLE]) gives Name.so or Name.dll (in se_module_output's folder)
# exporting exactly the two entry points, undecorated, with the C
# convention. MAGIC is the word the host finds first in the module's audio
# instance record, ROUTINE_WORDS the size of a processing-routine handle in
# 32-bit words (at least 1; what MODOP_GET_PROCESS_ROUTINE_INFO reports),
# DIAGNOSTICS compiles the framework's assertions in. With FRAMEWORK objects
# instead of the traits, the framework comes from se_add_framework_objects.
function(se_add_module name)
  cmake_parse_arguments(ARG "DIAGNOSTICS;DELIVERABLE" "MAGIC;ROUTINE_WORDS;FRAMEWORK" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  if(ARG_FRAMEWORK)
    # The objects were compiled with their traits already.
    if(ARG_MAGIC OR ARG_ROUTINE_WORDS OR ARG_DIAGNOSTICS)
      message(FATAL_ERROR "se_add_module(${name}): traits and FRAMEWORK objects both given")
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_FRAMEWORK})
    se_framework_checks(${name})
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
    # Explicit dllexport only; nothing of the static runtimes leaks out. The
    # host may call with a 4-byte aligned stack, and the DLL needs nothing
    # but Windows' own DLLs at run time.
    target_compile_options(${name} PRIVATE -mstackrealign)
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols -static -static-libgcc
      -static-libstdc++)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.map -Wl,--no-undefined)
  endif()
endfunction()
