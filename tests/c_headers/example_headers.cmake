# Builds the example scene with the real `qenc build` into OUT, then compiles
# a unit that includes its four headers against the stub runtime with every
# compiler of COMPILERS, linked with the stub and a main that does nothing.
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${QENC} build ${SCENE} -o ${OUT} --bundle ${OUT}/example.qenb
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "qenc build failed (${built}):\n${out}\n${err}")
endif()
file(GLOB headers RELATIVE ${OUT} ${OUT}/*_binds.h ${OUT}/*_actions.h ${OUT}/*_objects.h ${OUT}/*_templates.h)
list(LENGTH headers count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected four headers in ${OUT}, found: ${headers}")
endif()
set(unit "")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
string(APPEND unit "int main(void) { return 0; }\n")
file(WRITE ${OUT}/example_unit.c "${unit}")
foreach(compiler IN LISTS COMPILERS)
  if(NOT compiler OR compiler MATCHES "-NOTFOUND$")
    message(FATAL_ERROR "compiler not found: run scripts/setup.sh")
  endif()
  get_filename_component(compiler_name ${compiler} NAME)
  foreach(std IN ITEMS c99 c11)
    foreach(weak IN ITEMS "" "-DQEN_GENERATE_WEAK_EVENT_HANDLERS")
      execute_process(
        COMMAND ${compiler} -std=${std} ${weak} -Wall -Wextra -pedantic -Werror -I${STUB} -I${OUT}
          ${OUT}/example_unit.c ${STUB}/stub_runtime.c ${STUB}/stub_components.c -o ${OUT}/example_unit
        RESULT_VARIABLE compiled OUTPUT_VARIABLE out ERROR_VARIABLE out)
      if(NOT compiled EQUAL 0)
        message(FATAL_ERROR "the example's headers do not compile (${compiler_name} -std=${std} ${weak}):\n${out}")
      endif()
    endforeach()
  endforeach()
endforeach()
