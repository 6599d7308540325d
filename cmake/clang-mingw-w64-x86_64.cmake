# Cross build for 64-bit Windows with Clang on the mingw-w64 headers, libraries and
# libstdc++, so that code only one compiler accepts is caught.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

find_program(KORVEX_CLANG NAMES clang-16 clang REQUIRED)
find_program(KORVEX_CLANGXX NAMES clang++-16 clang++ REQUIRED)
set(CMAKE_C_COMPILER "${KORVEX_CLANG}")
set(CMAKE_CXX_COMPILER "${KORVEX_CLANGXX}")
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# Clang does not find the POSIX-thread flavour of the mingw-w64 GCC by itself.
file(GLOB korvex_mingw_gcc LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(GET korvex_mingw_gcc 0 korvex_mingw_gcc)
# -femulated-tls: thread-local variables of libstdc++ as the mingw-w64 GCC built it.
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -isystem ${korvex_mingw_gcc}/include/c++ -isystem ${korvex_mingw_gcc}/include/c++/x86_64-w64-mingw32")
# -pthread: the POSIX-thread runtime of libstdc++ and libgcc needs winpthreads, which GCC adds itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${korvex_mingw_gcc} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${korvex_mingw_gcc} -pthread")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
