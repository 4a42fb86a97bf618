# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The -posix
# compilers use the POSIX thread model: the default (win32) ones lack
# std::thread and std::mutex in GCC 12. Everything links statically, so the
# programs need no DLL beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELO_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine (the build may name its own prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
