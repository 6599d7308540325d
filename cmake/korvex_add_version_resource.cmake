# korvex_add_version_resource(<target> VERSION <a.b.c> DESCRIPTION <text>
#                             [PRODUCT <name>] [COMPANY <name>] [COPYRIGHT <text>])
#
# Gives an application's program (or DLL) what the updater's own files carry: a version
# resource, whose file and product versions `korvex-release check --version` compares with
# the release version, and the application manifest (asInvoker, so it runs with the rights
# of whoever starts it and never asks for elevation; Windows 10 and 11; longPathAware).
# VERSION is the release version, three numbers as the manifest takes it (a fourth, the
# build number, is allowed); PRODUCT defaults to the target's name. A target that already
# carries a manifest of its own must not get this one too. Exported by the Korvex package;
# nothing happens on other systems.
function(_korvex_version_resource_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(korvex_add_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;DESCRIPTION;PRODUCT;COMPANY;COPYRIGHT" "")
  if(NOT WIN32)
    return()
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvex_add_version_resource(${target}): unknown arguments "
                        "${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
    message(FATAL_ERROR "korvex_add_version_resource(${target}): VERSION must be three numbers "
                        "such as 2.4.0 (a fourth is allowed), not \"${arg_VERSION}\"")
  endif()
  set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} 0)
  if(NOT "${CMAKE_MATCH_5}" STREQUAL "")
    list(POP_BACK parts)
    list(APPEND parts ${CMAKE_MATCH_5})
  endif()
  foreach(part IN LISTS parts)
    if(part GREATER 65535)
      message(FATAL_ERROR "korvex_add_version_resource(${target}): each number of VERSION is "
                          "at most 65535")
    endif()
  endforeach()
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "korvex_add_version_resource(${target}): DESCRIPTION is required")
  endif()
  if(NOT arg_PRODUCT)
    set(arg_PRODUCT "${target}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(manifest_id "CREATEPROCESS_MANIFEST_RESOURCE_ID")
    set(file_type "VFT_APP")
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(manifest_id "ISOLATIONAWARE_MANIFEST_RESOURCE_ID")
    set(file_type "VFT_DLL")
  else()
    message(FATAL_ERROR "korvex_add_version_resource(${target}): not a program or DLL")
  endif()

  # Beside this file, wherever the function is called from.
  set(files "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  string(JOIN "," numbers ${parts})
  set(version "${arg_VERSION}")
  foreach(name IN ITEMS DESCRIPTION PRODUCT COMPANY COPYRIGHT)
    _korvex_version_resource_text(text_${name} "${arg_${name}}")
  endforeach()
  # The manifest of the updater's own files, naming this application first: installed beside
  # this file under its own name; in the kit's tree, the updater's template.
  set(manifest_template "${files}/korvex_version_resource.manifest.in")
  if(NOT EXISTS "${manifest_template}")
    set(manifest_template "${files}/windows.manifest.in")
  endif()
  # An assembly name is made of letters, digits, full stops, hyphens and underscores.
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "-" assembly_name "${target}")
  string(REPLACE "," "." assembly_version "${numbers}")
  set(manifest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.version_resource.manifest")
  configure_file("${manifest_template}" "${manifest_file}" @ONLY)

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.version_resource.rc")
  configure_file("${files}/korvex_version_resource.rc.in" "${script}.in"
                 @ONLY)
  # The original file name is known when the build is generated, with the target's.
  file(GENERATE OUTPUT "${script}" INPUT "${script}.in")
  target_sources(${target} PRIVATE "${script}")
  set_source_files_properties("${script}" PROPERTIES OBJECT_DEPENDS "${manifest_file}")
  if(MSVC)
    # The resource script carries the manifest; the linker must not add one of its own.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
