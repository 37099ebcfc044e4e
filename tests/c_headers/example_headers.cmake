# Builds an example scene with the real `qenc build` into OUT (EXTRA_ARGS are
# passed on, such as a components folder), then compiles a unit that includes
# its four headers against the stub runtime with every compiler of
# COMPILERS, linked with the stub and a main that does nothing; with PROGRAM,
# that program (which includes the headers itself) is compiled and run too.
# With QUIET the build must print no diagnostic.
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${QENC} build ${SCENE} ${EXTRA_ARGS} -o ${OUT} --bundle ${OUT}/example.qenb
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "qenc build failed (${built}):\n${out}\n${err}")
endif()
if(QUIET AND NOT err STREQUAL "")
  message(FATAL_ERROR "qenc build printed diagnostics:\n${err}")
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
include(${CMAKE_CURRENT_LIST_DIR}/strict_c.cmake)
strict_c_compile("the example's headers do not compile" ${OUT}/example_unit.c ${OUT}/example_unit FALSE -I${OUT})
strict_c_compile("the example's headers do not compile" ${OUT}/example_unit.c ${OUT}/example_unit FALSE -I${OUT}
  -DQEN_GENERATE_WEAK_EVENT_HANDLERS)
if(PROGRAM)
  get_filename_component(program_dir ${PROGRAM} DIRECTORY)
  strict_c_compile("the example's program failed" ${PROGRAM} ${OUT}/example_program TRUE -I${OUT} -I${program_dir})
endif()
