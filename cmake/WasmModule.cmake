# zem.wasm inside a native build: the engine and the library compiled once
# more, by clang 14 for wasm32-wasi (cmake/wasm32-wasi.cmake), as a build of
# its own in the folder wasm/ of this one. It runs as a step of every build,
# so the module follows the sources like any other target.
#
# ZEM_WASM: AUTO (the default) builds the module where the toolchain works,
# ON fails the configuration where it does not, OFF never builds it.
# zem_add_wasm_module() sets ZEM_WASM_MODULE in the caller to the module's
# path and makes the target zem_wasm_module, or leaves ZEM_WASM_MODULE empty.
# With the tests, the sub-build also makes zem_test_engine.wasm beside it.
include_guard(GLOBAL)
include(ExternalProject)

set(ZEM_WASM AUTO CACHE STRING "Build zem.wasm and the editor: AUTO (where clang 14 and the wasm32-wasi libraries work), ON or OFF")
set_property(CACHE ZEM_WASM PROPERTY STRINGS AUTO ON OFF)
set(ZEM_WASM_PACKAGES
    "clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32")

# Whether `compiler` links a reactor that uses the C++ library, with the
# flags of the module: a missing header, library or linker shows here, at
# configure time, rather than as a failed build.
function(zem_wasm_toolchain_works compiler result)
  set(folder ${CMAKE_BINARY_DIR}/CMakeFiles/zem_wasm_probe)
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${folder}/probe.cpp [[
#include <cstdlib>
#include <string>
extern "C" __attribute__((export_name("probe"))) int Probe(int count) {
  std::string text(static_cast<std::size_t>(count), 'x');
  return static_cast<int>(text.size());
}
]])
  execute_process(
    COMMAND ${compiler} --target=wasm32-wasi -std=c++20 -Os -fno-exceptions -mexec-model=reactor
            -fuse-ld=lld -o ${folder}/probe.wasm ${folder}/probe.cpp
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
    set(ZEM_WASM_PROBE_OUTPUT "${output}" PARENT_SCOPE)
  endif()
endfunction()

function(zem_add_wasm_module)
  set(ZEM_WASM_MODULE "" PARENT_SCOPE)
  if(ZEM_WASM STREQUAL "OFF")
    message(STATUS "zem.wasm: not built (ZEM_WASM=OFF); the site folder gets no editor")
    return()
  endif()
  find_program(ZEM_WASM_CXX NAMES clang++-14 DOC "clang++ 14, the compiler of zem.wasm")
  set(works FALSE)
  if(ZEM_WASM_CXX)
    zem_wasm_toolchain_works(${ZEM_WASM_CXX} works)
  endif()
  if(NOT works)
    set(why "no clang++-14 on PATH")
    if(ZEM_WASM_CXX)
      set(why "${ZEM_WASM_CXX} cannot link for wasm32-wasi:\n${ZEM_WASM_PROBE_OUTPUT}")
    endif()
    if(ZEM_WASM STREQUAL "ON")
      message(FATAL_ERROR "zem.wasm (ZEM_WASM=ON): ${why}\nDebian packages: ${ZEM_WASM_PACKAGES}")
    endif()
    message(STATUS "zem.wasm: not built, so the site folder gets no editor (${why}; "
                   "Debian packages: ${ZEM_WASM_PACKAGES})")
    return()
  endif()

  set(binary ${CMAKE_BINARY_DIR}/wasm)
  set(module ${binary}/zem.wasm)
  set(built ${module})
  if(ZEM_BUILD_TESTS)
    list(APPEND built ${binary}/zem_test_engine.wasm)
  endif()
  # The sub-build is configured once and built on every build (its own
  # dependency scan then decides what is out of date): a change of an engine
  # source rebuilds the module as it rebuilds the program.
  ExternalProject_Add(zem_wasm_module
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/wasm32-wasi.cmake
               -DCMAKE_CXX_COMPILER=${ZEM_WASM_CXX}
               -DCMAKE_BUILD_TYPE=Release
               -DZEM_WARNINGS_AS_ERRORS=${ZEM_WARNINGS_AS_ERRORS}
               -DZEM_BUILD_TESTS=${ZEM_BUILD_TESTS}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${built}
    INSTALL_COMMAND ""
    TEST_COMMAND "")
  set(ZEM_WASM_MODULE ${module} PARENT_SCOPE)
endfunction()
