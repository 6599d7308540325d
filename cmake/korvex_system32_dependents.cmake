# korvex_system32_dependents(<target>): the loader takes the DLLs that the program or DLL
# imports from System32 alone, never from its own folder (src/platform/system32_dependents.hpp
# says why). MSVC's linker writes the flag itself; for GNU ld and lld the target gets the
# load configuration directory that holds it, and korvex-set-load-config, run after the
# link (under the cross build's emulator, Wine), points the header at it.
if(WIN32 AND NOT MSVC)
  add_executable(korvex-set-load-config "${CMAKE_CURRENT_LIST_DIR}/tools/set_load_config_directory.cpp")
  target_link_options(korvex-set-load-config PRIVATE -municode)
endif()

function(korvex_system32_dependents target)
  if(NOT WIN32)
    return()
  endif()
  if(MSVC)
    target_link_options(${target} PRIVATE /DEPENDENTLOADFLAG:0x800)
  else()
    # The kit's own folders, also when an application that builds the kit with it calls this.
    set(source_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src")
    target_sources(${target} PRIVATE "${source_dir}/platform/system32_dependents.cpp")
    target_include_directories(${target} PRIVATE "${source_dir}")
    add_dependencies(${target} korvex-set-load-config)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND korvex-set-load-config "$<TARGET_FILE:${target}>"
                       VERBATIM)
  endif()
endfunction()
