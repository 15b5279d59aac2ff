# Native 32-bit x86 Linux with clang, for the sanitizer and libFuzzer
# runtimes that only clang ships (Debian's libclang-rt-14-dev).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
