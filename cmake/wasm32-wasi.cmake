# WebAssembly for WASI, with clang and Debian's wasi-libc and libc++ for
# wasm32 (wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32,
# libclang-rt-14-dev-wasm32, lld-14).  Programs are NAME.wasm and run under
# node, through wasm/run.mjs: the tests too.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
# Debian keeps the host's libc++ headers in /usr/include/c++/v1, which the
# driver would search before the wasm32 ones' C headers: name the right
# ones alone.  WASI has no exceptions.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem /usr/include/wasm32-wasi/c++/v1 -fno-exceptions")
# (The linker is given the same flags and has no use for the first.)
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wno-unused-command-line-argument)
set(CMAKE_EXECUTABLE_SUFFIX_C .wasm)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)
find_program(PARALLEL_LINES_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PARALLEL_LINES_NODE} ${CMAKE_CURRENT_LIST_DIR}/../wasm/run.mjs)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
