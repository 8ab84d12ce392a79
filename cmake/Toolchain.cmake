# Compiler launcher, warnings and sanitizer switches shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need these sloppiness settings to hit the cache.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

option(VEKRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VEKRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library instrumented for coverage and built
# with the address and undefined-behaviour checks; the fuzz programs link
# libFuzzer's main (tests/fuzz).
option(VEKRA_FUZZ "Build the libFuzzer targets with clang" OFF)
if(VEKRA_FUZZ)
  # clang 14 cannot emit the function-type check's prologue data for some
  # functions ("Cannot represent a difference across sections"): that one
  # check is left out.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own code: warnings are errors. Third-party headers come in as SYSTEM.
add_library(vekra_warnings INTERFACE)
target_compile_options(vekra_warnings INTERFACE -Wall -Wextra -Werror)
# g++ 12 reports false array-bounds/restrict/stringop findings inside
# std::string concatenation at -O2 (GCC bugs 105329, 105651); they are off.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vekra_warnings INTERFACE
    -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# Faster links where gold is available.
include(CheckCXXSourceCompiles)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=gold -Wl,--version
  OUTPUT_VARIABLE _gold ERROR_QUIET RESULT_VARIABLE _gold_rc)
if(_gold_rc EQUAL 0 AND _gold MATCHES "GNU gold")
  add_link_options(-fuse-ld=gold)
endif()
# The programs carry their debug information compressed: each test program
# links the whole engine, and uncompressed they fill gigabytes of disk.
add_link_options(-Wl,--compress-debug-sections=zlib)
# Static libraries are thin archives: they name their object files instead of
# copying them, which saves a gigabyte and a half of disk in each build tree.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
