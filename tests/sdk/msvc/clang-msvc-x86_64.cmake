# The MSVC target without MSVC: Clang for x86_64-pc-windows-msvc, linked by lld-link. No C
# runtime or Windows SDK for that target is installed here, so programs are freestanding,
# with an entry point of their own and the system's DLLs through mingw-w64's import
# libraries, which lld-link reads too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(KORVEX_MSVC_CLANG NAMES clang-16 clang REQUIRED)
find_program(KORVEX_LLD_LINK NAMES lld-link REQUIRED)
set(CMAKE_C_COMPILER "${KORVEX_MSVC_CLANG}")
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER "${KORVEX_LLD_LINK}")
set(CMAKE_C_FLAGS_INIT "-ffreestanding -fno-builtin")
# No default library: neither the C runtime that the objects ask for nor the Windows SDK's.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib -Wl,/entry:mainCRTStartup -Wl,/subsystem:console")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
# The compiler check links no program: there is no C runtime to link one with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
