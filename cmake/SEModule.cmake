# Building a module library on the framework. The framework is compiled into
# each deliverable, because three of its traits are the deliverable's own:
# the audio-instance magic, the routine-handle size and the diagnostics.

set(SE_SDK2_DIR ${CMAKE_SOURCE_DIR}/se_sdk2)
set(SE_SDK2_SOURCES
  ${SE_SDK2_DIR}/SEAssert.cpp
  ${SE_SDK2_DIR}/SEEntry.cpp
  ${SE_SDK2_DIR}/SEModule_base.cpp
  ${SE_SDK2_DIR}/SEPin.cpp
  ${SE_SDK2_DIR}/SEGUI_base.cpp)

# se_add_framework(target MAGIC m ROUTINE_WORDS n [DIAGNOSTICS])
function(se_add_framework target)
  cmake_parse_arguments(ARG "DIAGNOSTICS" "MAGIC;ROUTINE_WORDS" "" ${ARGN})
  target_sources(${target} PRIVATE ${SE_SDK2_SOURCES})
  target_include_directories(${target} PUBLIC ${SE_SDK2_DIR})
  target_compile_definitions(${target} PUBLIC
    SE_AUDIO_MAGIC=${ARG_MAGIC} SE_ROUTINE_HANDLE_WORDS=${ARG_ROUTINE_WORDS})
  if(ARG_DIAGNOSTICS)
    target_compile_definitions(${target} PUBLIC SE_DIAGNOSTICS=1)
  endif()
  if(WIN32)
    target_link_libraries(${target} PUBLIC gdi32 user32)
  else()
    target_link_libraries(${target} PUBLIC segdi)
  endif()
endfunction()

# se_add_framework_objects(target MAGIC m ROUTINE_WORDS n [DIAGNOSTICS]):
# the framework compiled once, for many modules with the same three traits.
function(se_add_framework_objects target)
  add_library(${target} OBJECT)
  se_add_framework(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# se_add_module(Name SOURCES ... MAGIC m ROUTINE_WORDS n [DIAGNOSTICS])
# gives build/<preset>/lib/Name.so or Name.dll exporting exactly the two
# entry points, undecorated, with the C convention. FRAMEWORK target takes
# the framework from se_add_framework_objects instead.
function(se_add_module name)
  cmake_parse_arguments(ARG "DIAGNOSTICS" "MAGIC;ROUTINE_WORDS;FRAMEWORK" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set(diag)
  if(ARG_DIAGNOSTICS)
    set(diag DIAGNOSTICS)
  endif()
  if(ARG_FRAMEWORK)
    target_link_libraries(${name} PRIVATE ${ARG_FRAMEWORK})
  else()
    se_add_framework(${name} MAGIC ${ARG_MAGIC} ROUTINE_WORDS ${ARG_ROUTINE_WORDS} ${diag})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(WIN32)
    # Explicit dllexport only; nothing of the static runtimes leaks out.
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map -Wl,--no-undefined)
  endif()
endfunction()
