# Cross-compiling for Linux on another processor, with Debian's cross
# compilers, running the tests under qemu's user-mode emulator.
# Set PARALLEL_LINES_TARGET to the compiler's triple (aarch64-linux-gnu) and
# PARALLEL_LINES_QEMU to the emulator (qemu-aarch64).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PARALLEL_LINES_TARGET PARALLEL_LINES_QEMU)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PARALLEL_LINES_TARGET}")
set(CMAKE_CXX_COMPILER ${PARALLEL_LINES_TARGET}-g++)
set(CMAKE_C_COMPILER ${PARALLEL_LINES_TARGET}-gcc)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PARALLEL_LINES_QEMU})

# Static executables need no target libraries under the emulator.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
