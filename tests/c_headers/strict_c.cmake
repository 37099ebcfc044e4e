# The one strict compile of the header checks: `unit` with the stand-in
# runtime (STUB), under every compiler in COMPILERS and both C standards,
# with -Wall -Wextra -pedantic -Werror and the flags that follow `run`; the
# program is run when `run` is true. The first failure ends the script,
# naming `what`.
function(strict_c_compile what unit program run)
  string(JOIN " " shown_flags ${ARGN})
  foreach(compiler IN LISTS COMPILERS)
    if(NOT compiler OR compiler MATCHES "-NOTFOUND$")
      message(FATAL_ERROR "compiler not found: run scripts/setup.sh")
    endif()
    get_filename_component(compiler_name ${compiler} NAME)
    foreach(std IN ITEMS c99 c11)
      execute_process(
        COMMAND ${compiler} -std=${std} ${ARGN} -Wall -Wextra -pedantic -Werror -I${STUB}
          ${unit} ${STUB}/stub_runtime.c ${STUB}/stub_components.c -o ${program}
        RESULT_VARIABLE compiled OUTPUT_VARIABLE out ERROR_VARIABLE out)
      if(NOT compiled EQUAL 0)
        message(FATAL_ERROR "${what} (${compiler_name} -std=${std} ${shown_flags}):\n${out}")
      endif()
      if(run)
        execute_process(COMMAND ${program} RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT ran EQUAL 0)
          message(FATAL_ERROR "${program} failed (${ran}):\n${out}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
