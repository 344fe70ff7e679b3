# Cross-compiling for Linux on another processor, with Debian's cross
# compilers, running the tests under qemu's user-mode emulator.
# Set PARALLEL_LINES_TARGET to the compiler's triple (aarch64-linux-gnu) and
# PARALLEL_LINES_QEMU to the emulator (qemu-aarch64).
#
# Programs are linked statically, so that the emulator needs no target
# libraries.  Where the emulator cannot start static programs, set
# PARALLEL_LINES_QEMU_SYSROOT to the target's libraries
# (/usr/alpha-linux-gnu): programs are then linked dynamically and the
# emulator loads them from there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PARALLEL_LINES_TARGET PARALLEL_LINES_QEMU
     PARALLEL_LINES_QEMU_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PARALLEL_LINES_TARGET}")
set(CMAKE_CXX_COMPILER ${PARALLEL_LINES_TARGET}-g++)
set(CMAKE_C_COMPILER ${PARALLEL_LINES_TARGET}-gcc)

if(PARALLEL_LINES_QEMU_SYSROOT)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARALLEL_LINES_QEMU} -L ${PARALLEL_LINES_QEMU_SYSROOT})
  set(PARALLEL_LINES_STATIC OFF CACHE BOOL "Link the program statically")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARALLEL_LINES_QEMU})
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
