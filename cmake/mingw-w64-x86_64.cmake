# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads
# variant: std::thread and std::mutex need it). Used both for the Windows Qt
# and for Tertul itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERTUL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERTUL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERTUL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TERTUL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TERTUL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TERTUL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from the prefixes
# given in CMAKE_PREFIX_PATH (the Windows Qt); programs from the build host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TERTUL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
