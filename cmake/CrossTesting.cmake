# Testing a cross build: GoogleTest built from source for the target, and the
# emulator (wine) started once for the whole test run.

# Debian's packaged GoogleTest libraries are for the build machine; its
# googletest package holds the sources, which build for any target.
set(ZEM_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${ZEM_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZEM_GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its code is not held to this project's warning flags.
get_directory_property(zem_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${ZEM_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zem_saved_options}")
foreach(zem_gtest_target gtest gtest_main gmock gmock_main)
  if(TARGET ${zem_gtest_target} AND NOT TARGET GTest::${zem_gtest_target})
    add_library(GTest::${zem_gtest_target} ALIAS ${zem_gtest_target})
  endif()
endforeach()

# Wine leaves a server and service processes running after a program ends,
# and they keep the pipes they inherited open, so ctest would wait for them.
# One setup test starts the server (staying, -p) and prepares the prefix with
# all output sent to /dev/null; the Windows programs then join that server,
# and one cleanup test ends it after the last test.
set(ZEM_WINEPREFIX "$ENV{WINEPREFIX}" CACHE PATH "Wine prefix for the tests (empty: one in the build folder)")
if(ZEM_WINEPREFIX STREQUAL "")
  set(ZEM_WINEPREFIX_IN_USE ${CMAKE_BINARY_DIR}/wineprefix)
else()
  set(ZEM_WINEPREFIX_IN_USE ${ZEM_WINEPREFIX})
endif()
set(ZEM_WINE_ENVIRONMENT "WINEPREFIX=${ZEM_WINEPREFIX_IN_USE}" "WINEDEBUG=-all")

if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(zem_session ${PROJECT_SOURCE_DIR}/cmake/wine_session.sh)
  add_test(NAME wine_session_start COMMAND sh ${zem_session} start)
  add_test(NAME wine_session_stop COMMAND sh ${zem_session} stop)
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine
    ENVIRONMENT "${ZEM_WINE_ENVIRONMENT}" TIMEOUT 600)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine
    ENVIRONMENT "${ZEM_WINE_ENVIRONMENT}" TIMEOUT 120)
endif()

# zem_cross_test(NAME): the test runs inside the wine session; an end-to-end
# script learns the emulator from ZEM_EMULATOR. Call it in the directory that
# defines the test.
function(zem_cross_test name)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    ${ZEM_WINE_ENVIRONMENT} "ZEM_EMULATOR=${emulator}")
endfunction()
