# Builds the application project tests/consumer as its team would, in a folder of its own:
#   cmake -DTHROUGH=package|subdirectory -DCONSUMER=<tests/consumer> -DBINARY=<folder>
#         -DTOOLCHAIN=<file> [-DPREFIX=<installed kit>] [-DKORVEX_SOURCE_DIR=<tree>]
#         [-DINSTALL=<folder>] [-DEXPECT_REFUSAL=<line>] -P consumer.cmake
# With EXPECT_REFUSAL the configure must fail and say that line; otherwise the build must
# succeed, print no warning and, with INSTALL, lay out the installation there.
# The build folder may hold a Wine prefix, whose drive Z: links to the root of the file
# system: the searches below do not follow links.
cmake_policy(SET CMP0009 NEW)
include("${CMAKE_CURRENT_LIST_DIR}/no_warnings.cmake")
foreach(required IN ITEMS THROUGH CONSUMER BINARY)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "consumer.cmake: -D${required}=... is missing")
  endif()
endforeach()
file(REMOVE_RECURSE "${BINARY}")
set(configure "${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${BINARY}" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DKORVEX_CONSUMER_THROUGH=${THROUGH})
if(TOOLCHAIN)
  list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
if(PREFIX)
  list(APPEND configure "-DCMAKE_PREFIX_PATH=${PREFIX}" -DKORVEX_CONSUMER_CHECK_HEADERS=ON)
  set(targets consumer-headers)
endif()
if(KORVEX_SOURCE_DIR)
  list(APPEND configure "-DKORVEX_SOURCE_DIR=${KORVEX_SOURCE_DIR}")
endif()

execute_process(COMMAND ${configure} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(DEFINED EXPECT_REFUSAL)
  # CMake wraps a message's words over lines of its own.
  string(REGEX REPLACE "[ \t\r\n]+" " " words "${output}")
  string(FIND "${words}" "${EXPECT_REFUSAL}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the configure did not refuse with \"${EXPECT_REFUSAL}\" "
                        "(exit status ${status}):\n${output}")
  endif()
  message(STATUS "refused as expected: ${EXPECT_REFUSAL}")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the configure failed:\n${output}")
endif()
korvex_no_warnings("the consumer's configure" cmake "${output}")

# Only the application's targets, as its team builds them: with add_subdirectory the kit
# comes along, its tests do not.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --target consumer-cpp consumer-c
                        consumer-dialog ${targets} -- -j2
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build failed:\n${output}")
endif()
korvex_no_warnings("the consumer's build" build "${output}")
file(GLOB_RECURSE test_programs "${BINARY}/*test*.exe")
if(test_programs)
  message(FATAL_ERROR "the build made test programs: ${test_programs}")
endif()

if(INSTALL)
  file(REMOVE_RECURSE "${INSTALL}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY}" --prefix "${INSTALL}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the install failed:\n${output}")
  endif()
  korvex_no_warnings("the consumer's install" cmake "${output}")
endif()
