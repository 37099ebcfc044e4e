# Compiles SOURCES with COMPILER and FLAGS into OUTPUT, then runs it; the
# test fails with the compiler's or the program's output.
if(NOT COMPILER OR COMPILER MATCHES "-NOTFOUND$")
  message(FATAL_ERROR "compiler not found: run scripts/setup.sh")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(
  COMMAND ${COMPILER} ${FLAGS} ${SOURCES} -o ${OUTPUT}
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "compiling failed:\n${COMPILER} ${FLAGS} ${SOURCES}\n${out}")
endif()
execute_process(COMMAND ${OUTPUT} RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} failed (${ran}):\n${out}")
endif()
