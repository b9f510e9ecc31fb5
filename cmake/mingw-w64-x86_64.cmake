# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
#
# The compiler is named with its thread model: when the win32-thread variant
# is installed too, the plain x86_64-w64-mingw32-g++ points to it, and that
# one has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every .exe stands alone: without -static it needs libwinpthread-1.dll and
# the compiler's runtime DLLs, and exits at once where they are missing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine on the build machine.
find_program(GPSINS_WINE wine)
if(GPSINS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GPSINS_WINE})
endif()
