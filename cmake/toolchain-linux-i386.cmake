# Native 32-bit x86 Linux with Debian's g++-multilib.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
