# Shared part of the mingw-w64 toolchain files. The "-posix" compilers carry
# the C++ thread support; the program links everything statically, so it
# needs no DLL beside it.
set(CMAKE_C_COMPILER ${TIDY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIDY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TIDY_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TIDY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static zlib, not its import library.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${TIDY_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "zlib for the Windows program")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
