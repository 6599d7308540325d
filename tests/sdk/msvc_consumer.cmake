# Builds tests/sdk/msvc, the C application on the MSVC ABI, against the installed package with
# Clang and lld-link, and runs it under Wine: its key calls, its self-test as
# korvex-release check runs it, and the package's refusal of the static kit and its dialog.
#   cmake -DSOURCE=<tests/sdk/msvc> -DBINARY=<folder> -DPREFIX=<installed kit>
#         -DKERNEL32=<import library> -DWINE_RUN=<wine-run> -P msvc_consumer.cmake
foreach(required IN ITEMS SOURCE BINARY PREFIX KERNEL32 WINE_RUN)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "msvc_consumer.cmake: -D${required}=... is missing")
  endif()
endforeach()
file(REMOVE_RECURSE "${BINARY}")
include("${CMAKE_CURRENT_LIST_DIR}/no_warnings.cmake")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  string(REPLACE "\r" "" output "${output}")
  set(status "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  if(NOT what STREQUAL "may-fail" AND NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

set(configure "${CMAKE_COMMAND}" -S "${SOURCE}" -G Ninja -DCMAKE_BUILD_TYPE=Debug
    "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/clang-msvc-x86_64.cmake" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DKERNEL32=${KERNEL32}")
run("the configure" ${configure} -B "${BINARY}/build")
korvex_no_warnings("the MSVC-target configure" cmake "${output}")
run("the build" "${CMAKE_COMMAND}" --build "${BINARY}/build")
korvex_no_warnings("the MSVC-target build" build "${output}")
file(COPY "${PREFIX}/bin/korvex-app.dll" DESTINATION "${BINARY}/build")

set(program "${BINARY}/build/msvc-consumer.exe")
run("msvc-consumer.exe" "${WINE_RUN}" "${program}")
if(NOT output MATCHES "^kit key ([0-9a-f]+)\nstarted by hand\nno update in progress\n$")
  message(FATAL_ERROR "msvc-consumer.exe printed:\n${output}")
endif()
set(short_fingerprint "${CMAKE_MATCH_1}")
run("korvex-release key" "${WINE_RUN}" "${PREFIX}/bin/korvex-release.exe" key --of
    "${PREFIX}/bin/korvex-app.dll")
string(FIND "${output}" ": key ${short_fingerprint} " at)
if(at EQUAL -1)
  message(FATAL_ERROR "the kit's key ${short_fingerprint} is not the DLL's:\n${output}")
endif()

run("korvex-release check" "${WINE_RUN}" "${PREFIX}/bin/korvex-release.exe" check --exe
    "${program}" --with "${BINARY}/build/korvex-app.dll")
if(NOT output MATCHES "^ok: [^\n]*msvc-consumer.exe passed its self-test\n")
  message(FATAL_ERROR "korvex-release check said:\n${output}")
endif()

run(may-fail ${configure} -B "${BINARY}/refused" -DKORVEX_LINK_STATIC_KIT=ON)
string(REGEX REPLACE "[ \t\r\n]+" " " words "${output}")
if(status EQUAL 0 OR NOT words MATCHES "msvc-static-kit links Korvex::kit, .* Link Korvex::kit_dll")
  message(FATAL_ERROR "the static kit was not refused for MSVC (${status}):\n${output}")
endif()
run(may-fail ${configure} -B "${BINARY}/refused-dialog" -DKORVEX_LINK_STATIC_DIALOG=ON)
string(REGEX REPLACE "[ \t\r\n]+" " " words "${output}")
if(status EQUAL 0 OR NOT words MATCHES
   "msvc-static-dialog links Korvex::dialog, .* Link Korvex::kit_dll .*korvex_run_update_dialog")
  message(FATAL_ERROR "the static dialog was not refused for MSVC (${status}):\n${output}")
endif()
message(STATUS "ok: Korvex::kit_dll on korvex-app.lib ran under Wine; Korvex::kit and "
               "Korvex::dialog refused")
