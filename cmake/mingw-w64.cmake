# Shared part of the mingw-w64 toolchain files: a cross build for Windows with the posix-thread
# compilers of the Debian packages. NK_MINGW_TRIPLET names the target (set by the caller).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${NK_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${NK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NK_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${NK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
