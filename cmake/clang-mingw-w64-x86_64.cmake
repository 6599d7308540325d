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
# The binutils of the GCC build, which the tests read the built files with, rather than the
# LLVM tools that CMake would find beside Clang and whose output differs.
set(CMAKE_NM /usr/bin/x86_64-w64-mingw32-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/x86_64-w64-mingw32-objdump CACHE FILEPATH "")

# Clang does not find the POSIX-thread flavour of the mingw-w64 GCC by itself.
file(GLOB korvex_mingw_gcc LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(GET korvex_mingw_gcc 0 korvex_mingw_gcc)
# -femulated-tls: thread-local variables of libstdc++ as the mingw-w64 GCC built it.
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -isystem ${korvex_mingw_gcc}/include/c++ -isystem ${korvex_mingw_gcc}/include/c++/x86_64-w64-mingw32")
# Linked by LLD 16, as Clang's own mingw-w64 toolchains are. GNU ld prints a "duplicate
# section ... has different size" for each type_info and constant that both compilers emit:
# GCC, which built libstdc++, marks its COMDATs "same size" and pads them to their alignment,
# Clang marks them "any" at their exact size, and the bytes are the same. LLD takes the pair
# as "any", without a word. LLD 14 reads no -exclude-symbols directive, which Clang 16 writes.
find_program(KORVEX_LLD NAMES ld.lld-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
# -L: libgcc of the mingw-w64 GCC, which LLD does not find by itself.
# -pthread: the POSIX-thread runtime of libstdc++ and libgcc needs winpthreads, which GCC adds itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=${KORVEX_LLD} -L${korvex_mingw_gcc} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
