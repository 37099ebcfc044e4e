# Exports the example's logo and animated activity icon with the real
# `qenc assets`, then compiles UNIT with the package header against the stub
# runtime with every compiler of COMPILERS under C99 and C11, and runs it.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/assets.json "{\"assets\": [
  {\"name\": \"logo\", \"src\": \"${IMAGES}/logo.png\"},
  {\"name\": \"pulse\", \"src\": \"${IMAGES}/pulse.gif\"}
]}
")
execute_process(
  COMMAND ${QENC} assets ${OUT}/assets.json -o ${OUT}/demo_assets.qenb --symbol demo
  RESULT_VARIABLE exported OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT exported EQUAL 0)
  message(FATAL_ERROR "qenc assets failed (${exported}):\n${out}\n${err}")
endif()
foreach(compiler IN LISTS COMPILERS)
  if(NOT compiler OR compiler MATCHES "-NOTFOUND$")
    message(FATAL_ERROR "compiler not found: run scripts/setup.sh")
  endif()
  get_filename_component(compiler_name ${compiler} NAME)
  foreach(std IN ITEMS c99 c11)
    set(program ${OUT}/assets_unit.${compiler_name}.${std})
    execute_process(
      COMMAND ${compiler} -std=${std} -Wall -Wextra -pedantic -Werror -I${STUB} -I${OUT} -I${PROGRAMS}
        ${UNIT} ${STUB}/stub_runtime.c ${STUB}/stub_components.c -o ${program}
      RESULT_VARIABLE compiled OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT compiled EQUAL 0)
      message(FATAL_ERROR "the example's asset header does not compile (${compiler_name} -std=${std}):\n${out}")
    endif()
    execute_process(COMMAND ${program} RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT ran EQUAL 0)
      message(FATAL_ERROR "${program} failed (${ran}):\n${out}")
    endif()
  endforeach()
endforeach()
