# korvex_no_warnings(<what> <cmake|build> <output>): fails the test when a configure, build or
# install of a project outside the tree printed a warning, as the kit's own builds may not:
# a warning there is one that an application team meets. The output is kept in
# ${BINARY}/<what>.log and read by scripts/lib/check-warnings, the check of every build.
find_program(KORVEX_PYTHON NAMES python3 python REQUIRED)
set(korvex_check_warnings "${CMAKE_CURRENT_LIST_DIR}/../../scripts/lib/check-warnings")

function(korvex_no_warnings what kind output)
  string(MAKE_C_IDENTIFIER "${what}" name)
  set(log "${BINARY}/${name}.log")
  file(WRITE "${log}" "${output}")
  execute_process(COMMAND "${KORVEX_PYTHON}" "${korvex_check_warnings}" ${kind} "${what}" "${log}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${report}")
  endif()
endfunction()
