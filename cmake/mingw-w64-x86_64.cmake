# Cross-building the tools for 64-bit Windows with Debian's mingw-w64 compilers (posix threads, for std::thread and <mutex>).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(sw_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${sw_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${sw_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${sw_mingw_triple}-windres)

# Headers and libraries from the cross compiler's own tree only; programs (cmake, zip) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${sw_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
