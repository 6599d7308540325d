# Builds the README's quick start for an application, its CMake lines and its main.cpp as
# they stand there, on the installed package, in the Debug configuration (the package holds
# another one, which every configuration takes), without a warning:
#   cmake -DREADME=<README.md> -DBINARY=<folder> -DTOOLCHAIN=<file> -DPREFIX=<installed kit>
#         -P readme_quick_start.cmake
foreach(required IN ITEMS README BINARY TOOLCHAIN PREFIX)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "readme_quick_start.cmake: -D${required}=... is missing")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/no_warnings.cmake")
file(READ "${README}" readme)

# The text of the first block fenced as `language`.
function(first_block language out)
  string(FIND "${readme}" "```${language}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no ```${language} block")
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR start "${start} + ${fence}")
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "```\n" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
first_block(cmake lists)
first_block(cpp main)

set(source "${BINARY}/source")
file(REMOVE_RECURSE "${BINARY}")
file(WRITE "${source}/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\nproject(quick_start LANGUAGES CXX)\n${lists}")
file(WRITE "${source}/main.cpp" "${main}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${BINARY}/build" -G Ninja
                        -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
                        "-DCMAKE_PREFIX_PATH=${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the quick start's configure failed:\n${output}")
endif()
korvex_no_warnings("the quick start's configure" cmake "${output}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}/build" -- -j2
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the quick start's build failed:\n${output}")
endif()
korvex_no_warnings("the quick start's build" build "${output}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY}/build" --prefix "${BINARY}/installed"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS "${BINARY}/installed/Korvex-Updater.exe")
  message(FATAL_ERROR "the quick start's install did not place Korvex-Updater.exe:\n${output}")
endif()
korvex_no_warnings("the quick start's install" cmake "${output}")
