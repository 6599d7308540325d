# The publisher key compiled into the updater: the file named by KORVEX_PUBLISHER_JWK,
# by default the development key, whose private half is in this repository. A build made
# with it says so; a release build (KORVEX_RELEASE) refuses it, and refuses to go without
# a key of its own. The development key is known by its point (x and y), so that a copy of
# it under another name is known too.
set(KORVEX_DEV_JWK "${CMAKE_CURRENT_SOURCE_DIR}/keys/development-publisher.jwk")
set(korvex_pass_key "Pass -DKORVEX_PUBLISHER_JWK=<path of your publisher.jwk>, the public key that "
    "`korvex-release keygen --public` wrote (docs/publishing.md).")
if(KORVEX_RELEASE AND "${KORVEX_PUBLISHER_JWK}" STREQUAL "")
  message(FATAL_ERROR "KORVEX_PUBLISHER_JWK is not set: a release build needs the publisher's "
    "public key. " ${korvex_pass_key})
endif()
set(KORVEX_PUBLISHER_JWK "${KORVEX_DEV_JWK}" CACHE FILEPATH "JWK text of the publisher's P-256 public key")
if(NOT EXISTS "${KORVEX_PUBLISHER_JWK}" OR IS_DIRECTORY "${KORVEX_PUBLISHER_JWK}")
  message(FATAL_ERROR "KORVEX_PUBLISHER_JWK names ${KORVEX_PUBLISHER_JWK}, which is not a file. "
    ${korvex_pass_key})
endif()
function(korvex_jwk_point file out)
  file(READ "${file}" text)
  string(JSON x ERROR_VARIABLE x_error GET "${text}" x)
  string(JSON y ERROR_VARIABLE y_error GET "${text}" y)
  if(x_error OR y_error)
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${x},${y}" PARENT_SCOPE)
  endif()
endfunction()
korvex_jwk_point("${KORVEX_PUBLISHER_JWK}" korvex_jwk_point)
korvex_jwk_point("${KORVEX_DEV_JWK}" korvex_dev_jwk_point)
if(KORVEX_RELEASE AND korvex_jwk_point STREQUAL "")
  message(FATAL_ERROR "KORVEX_PUBLISHER_JWK names ${KORVEX_PUBLISHER_JWK}, which is not a JWK "
    "with the members x and y. " ${korvex_pass_key})
elseif(KORVEX_RELEASE AND korvex_jwk_point STREQUAL korvex_dev_jwk_point)
  message(FATAL_ERROR "KORVEX_PUBLISHER_JWK names the development key (the x and y of "
    "keys/development-publisher.jwk), whose private half is published: a release build "
    "refuses it. " ${korvex_pass_key})
elseif(korvex_jwk_point STREQUAL korvex_dev_jwk_point)
  message(WARNING
    "KORVEX_PUBLISHER_JWK is the development key (keys/development-publisher.jwk). "
    "This build accepts releases signed with the published development key and must not be shipped. "
    "Pass -DKORVEX_PUBLISHER_JWK=<your public key file> for a release build.")
endif()

# korvex_publisher_key_resource(<target>)
#
# The key file's bytes as the RT_RCDATA resource KORVEX_PUBLISHER_JWK of a program or DLL:
# the kit reads the installed updater's key from it, and korvex-release key reads any file's,
# without running the file. The file is the one that the target's compiled-in copy comes
# from, so that the two cannot differ: KORVEX_PUBLISHER_JWK, from which src/verify compiles
# its copy, or the key that korvex_compiled_publisher_key gave the target.
function(korvex_publisher_key_resource target)
  if(NOT WIN32)
    return()
  endif()
  if(ARGC GREATER 1)
    message(FATAL_ERROR "korvex_publisher_key_resource(${target}) takes no key file: give the "
      "target its key with korvex_compiled_publisher_key, which the resource then carries.")
  endif()
  get_target_property(jwk_file ${target} KORVEX_PUBLISHER_JWK_FILE)
  if(NOT jwk_file)
    set(jwk_file "${KORVEX_PUBLISHER_JWK}")
  endif()
  korvex_rc_text(key_file "${jwk_file}")
  set(script "${PROJECT_BINARY_DIR}/generated/${target}.publisher_key.rc")
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT
       "// Generated when the build is configured, from the publisher key file that it names.
KORVEX_PUBLISHER_JWK RCDATA \"@key_file@\"
")
  target_sources(${target} PRIVATE "${script}")
  set_source_files_properties("${script}" TARGET_DIRECTORY ${target} PROPERTIES
                              OBJECT_DEPENDS "${jwk_file}")
endfunction()

# korvex_compiled_publisher_key(<target> <jwk file>): a program that verifies with another
# key than KORVEX_PUBLISHER_JWK, as the tests build one: src/verify/publisher_key.cpp
# compiled into it with that key, standing in for the one of korvex_verify. A
# korvex_publisher_key_resource of the target afterwards carries the same file.
function(korvex_compiled_publisher_key target jwk_file)
  string(SHA256 folder_name "${jwk_file}")
  string(SUBSTRING "${folder_name}" 0 16 folder_name)
  set(folder "${PROJECT_BINARY_DIR}/generated/keys/${folder_name}")
  korvex_publisher_jwk_inc("${jwk_file}" "${folder}")
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/verify/publisher_key.cpp")
  target_include_directories(${target} PRIVATE "${folder}")
  set_target_properties(${target} PROPERTIES KORVEX_PUBLISHER_JWK_FILE "${jwk_file}")
endfunction()

# korvex_publisher_jwk_inc(<jwk file> <folder>): writes <folder>/publisher_jwk.inc, which
# src/verify/publisher_key.cpp includes: the key file compiled in byte for byte as a
# character array, so that no byte of the key text can end a string literal early. A marker
# goes before it, so that korvex-release key finds the key in any program that links the
# kit, also one without the key resource. The tests build an updater with another key from
# the same source and another folder.
function(korvex_publisher_jwk_inc jwk_file folder)
  file(READ "${jwk_file}" jwk_hex HEX)
  string(HEX "korvex-publisher-jwk:" marker_hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " jwk_chars "${marker_hex}${jwk_hex}")
  file(CONFIGURE OUTPUT "${folder}/publisher_jwk.inc" @ONLY CONTENT
       "// Generated when the build is configured, from the publisher key file that it names.
inline constexpr std::size_t kPublisherJwkMarkerSize = 21;  // korvex-publisher-jwk:
inline constexpr char kPublisherJwkRecord[] = {@jwk_chars@'\\0'};
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${jwk_file}")
endfunction()
