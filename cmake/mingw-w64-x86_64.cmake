# 64-bit Windows from Debian's mingw-w64. The posix-thread compilers, because the code uses
# std::thread and std::mutex; a static runtime, so the programs import only system DLLs (and
# Qt's); wine runs what is built, so ctest works as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TQ_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TQ_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TQ_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TQ_MINGW}-windres)

# A Qt built for Windows is found through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${TQ_MINGW} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(TQ_WINE NAMES wine wine64)
if(TQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_WINE})
endif()
