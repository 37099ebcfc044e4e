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
include(${CMAKE_CURRENT_LIST_DIR}/strict_c.cmake)
strict_c_compile("the example's asset header does not compile" ${UNIT} ${OUT}/assets_unit TRUE -I${OUT} -I${PROGRAMS})
