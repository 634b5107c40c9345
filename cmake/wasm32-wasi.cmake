# Build for the browser: WebAssembly with clang 14 and Debian's wasm32-wasi
# C and C++ libraries (packages clang-14, wasi-libc, libc++-14-dev-wasm32,
# libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32 and lld-14). clang finds
# their headers and libraries by itself; no sysroot is given.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# Platform/WASI.cmake, which CMake 3.25 does not have.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# A build that found the compiler under another name passes it in
# (site/CMakeLists.txt builds the module inside every native build).
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER clang++-14)
endif()
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# A reactor: a library module without main, whose host calls _initialize once
# and then the exports as often as it likes. (The default, a command, would
# run the constructors and destructors around every export.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -mexec-model=reactor")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
