# korvex_windows_metadata(<target> DESCRIPTION <text> [PRODUCT <name>] [VERSION <a.b.c>])
#
# Compiles into a Windows program or DLL what Windows expects it to carry, from a resource
# script generated beside it:
# - the application manifest made from cmake/windows.manifest.in (first the file's
#   identity: "Korvex.{target}", the project version in four parts, amd64; then asInvoker,
#   Windows 10 and 11, long paths): resource 1 of a program, 2 of a DLL, which the loader
#   reads for the DLL itself;
# - a version resource: file and product version from the project version, the company
#   from KORVEX_COMPANY_NAME, the product name (default "Korvex"), the description, and the
#   original file name, which is the target's file name. VERSION replaces the project
#   version, for the tests' builds of the updater at other versions.
# The target joins the global property KORVEX_WINDOWS_METADATA_TARGETS, from which the
# tests make their table of files to read back. Nothing happens on other systems.
set(KORVEX_COMPANY_NAME "Korvex Project" CACHE STRING
    "CompanyName in the version resource of the programs and the DLL")

# A text as a string of a resource script: a backslash starts an escape, a quote is doubled.
function(korvex_rc_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(korvex_windows_metadata target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;PRODUCT;VERSION" "")
  if(NOT WIN32)
    return()
  endif()
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "korvex_windows_metadata(${target}): DESCRIPTION is required")
  endif()
  if(NOT arg_PRODUCT)
    set(arg_PRODUCT "Korvex")
  endif()
  if(arg_VERSION)
    if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
      message(FATAL_ERROR "korvex_windows_metadata(${target}): VERSION needs three numbers")
    endif()
    set(PROJECT_VERSION "${arg_VERSION}")
    set(PROJECT_VERSION_MAJOR "${CMAKE_MATCH_1}")
    set(PROJECT_VERSION_MINOR "${CMAKE_MATCH_2}")
    set(PROJECT_VERSION_PATCH "${CMAKE_MATCH_3}")
  endif()
  if(PROJECT_VERSION_PATCH STREQUAL "")
    message(FATAL_ERROR "korvex_windows_metadata: the project version needs three numbers")
  endif()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(manifest_id "CREATEPROCESS_MANIFEST_RESOURCE_ID")
    set(file_type "VFT_APP")
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(manifest_id "ISOLATIONAWARE_MANIFEST_RESOURCE_ID")
    set(file_type "VFT_DLL")
  else()
    message(FATAL_ERROR "korvex_windows_metadata(${target}): not a program or DLL")
  endif()

  korvex_rc_text(company "${KORVEX_COMPANY_NAME}")
  korvex_rc_text(description "${arg_DESCRIPTION}")
  korvex_rc_text(product "${arg_PRODUCT}")
  korvex_rc_text(internal_name "${target}")
  # An assembly name is made of letters, digits, full stops, hyphens and underscores.
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "-" assembly_name "Korvex.${target}")
  set(assembly_version
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(manifest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/windows.manifest.in" "${manifest_file}" @ONLY)

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.metadata.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/windows_metadata.rc.in" "${script}.in" @ONLY)
  # The original file name is known when the build is generated, with the target's.
  file(GENERATE OUTPUT "${script}" INPUT "${script}.in")
  target_sources(${target} PRIVATE "${script}")
  set_source_files_properties("${script}" PROPERTIES OBJECT_DEPENDS "${manifest_file}")
  if(MSVC)
    # The resource script carries the manifest; the linker must not add one of its own.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()

  set_target_properties(${target} PROPERTIES KORVEX_DESCRIPTION "${arg_DESCRIPTION}"
                                             KORVEX_PRODUCT "${arg_PRODUCT}")
  # A build at another version is a test's, not one that ships.
  if(NOT arg_VERSION)
    set_property(GLOBAL APPEND PROPERTY KORVEX_WINDOWS_METADATA_TARGETS ${target})
  endif()
endfunction()
