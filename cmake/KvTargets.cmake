# Helpers shared by every folder's CMakeLists.txt.

# kv_precompiled_headers(name HEADERS ... [LIBS ...]): a target whose only work is to precompile the
# given headers, for others to reuse (kv_reuse_headers). Parsing windows.h, and GoogleTest in the
# tests, took most of each file's compile time; once per tree is enough.
function(kv_precompiled_headers name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# kv_reuse_headers(target pch): the target's C++ files start from the precompiled headers of pch,
# which is compiled with the same definitions and warnings.
function(kv_reuse_headers target pch)
  if(TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

# kv_library(name SOURCES ... LIBS ...): a static library of product code, warnings as errors.
function(kv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KV_WARNINGS}>)
  kv_reuse_headers(${name} kv_pch)
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# kv_split_debug_info(target): moves an executable's debug information into "<file>.debug" beside it
# and leaves a link to that file in its place. The debug sections are part of the image, and Wine
# reads an image whose sections are not page-aligned into memory whole: with them every process
# would start with tens of megabytes of debug data in its working set, which no installed copy has
# (the installer strips the programs).
function(kv_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# kv_program(name SOURCES ... LIBS ... [CONSOLE]): a Windows program with wWinMain (or wmain).
function(kv_program name)
  cmake_parse_arguments(ARG "CONSOLE" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_CONSOLE)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} WIN32 ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KV_WARNINGS}>)
  kv_reuse_headers(${name} kv_pch)
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  kv_split_debug_info(${name})
endfunction()
