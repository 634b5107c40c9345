# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (packages
# g++-mingw-w64-x86-64-posix and wine). The posix thread variant is the one
# whose C++ runtime has std::thread and friends. The program is linked
# statically, so zem.exe needs no DLL beside the system's own. ctest runs the
# Windows programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(ZEM_WINE_PROGRAM NAMES wine wine64 DOC "wine, which runs the Windows programs for ctest")
if(ZEM_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEM_WINE_PROGRAM})
endif()

# The release program carries no symbols: it is the file handed out.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
