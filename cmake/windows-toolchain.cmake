# The Windows build on Debian: mingw-w64 (64 bit, POSIX threads for
# std::thread), the libraries from the cache that scripts/windows/deps.sh
# fills (KIVO_WIN_DEPS, default build-win-deps/ beside this folder), and Wine
# to run what the build made (ctest, test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIVO_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIVO_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVO_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVO_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${KIVO_TRIPLE}-gcc-posix)

if(DEFINED ENV{KIVO_WIN_DEPS})
  set(KIVO_WIN_DEPS $ENV{KIVO_WIN_DEPS})
else()
  get_filename_component(KIVO_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-win-deps" ABSOLUTE)
endif()
set(KIVO_WIN_PREFIX ${KIVO_WIN_DEPS}/prefix)

# Libraries, headers and packages only from the cache and the compiler's own
# folder, never from the Linux system; programs (the compilers) from the system.
set(CMAKE_FIND_ROOT_PATH ${KIVO_WIN_PREFIX} /usr/${KIVO_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${KIVO_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs run under Wine. The wrapper keeps Wine's own chatter off
# and a hung program from holding the run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh)
