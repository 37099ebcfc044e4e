# Compiles the example scene's four headers and its bundle header, written
# by the real `qenc compile`, for Cortex-M0+ and Cortex-M4 with the
# arm-none-eabi cross compiler, as device firmware would include them. The
# cross compiler is optional: without it the test is skipped.
find_program(CROSS_COMPILER arm-none-eabi-gcc)
if(NOT CROSS_COMPILER)
  message("arm-none-eabi-gcc not found: skipping the Cortex-M compile of the example headers")
  return()
endif()
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${QENC} compile ${SCENE} -o ${OUT}/app.qenb --symbol app --api-header ${OUT}/app.h
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "qenc compile failed (${built}):\n${out}\n${err}")
endif()
file(GLOB headers RELATIVE ${OUT} ${OUT}/scene0/*_binds.h ${OUT}/scene0/*_actions.h ${OUT}/scene0/*_objects.h
  ${OUT}/scene0/*_templates.h)
list(LENGTH headers count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected four headers in ${OUT}/scene0, found: ${headers}")
endif()
set(unit "#include \"app.h\"\n")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
string(APPEND unit "int firmware_main(void);\nint firmware_main(void) { return 0; }\n")
file(WRITE ${OUT}/cortex_m_unit.c "${unit}")
foreach(cpu IN ITEMS cortex-m0plus cortex-m4)
  foreach(std IN ITEMS c99 c11)
    foreach(weak IN ITEMS "" "-DQEN_GENERATE_WEAK_EVENT_HANDLERS")
      foreach(source IN ITEMS ${OUT}/cortex_m_unit.c ${STUB}/stub_runtime.c ${STUB}/stub_components.c)
        get_filename_component(name ${source} NAME_WE)
        execute_process(
          COMMAND ${CROSS_COMPILER} -mcpu=${cpu} -mthumb -std=${std} ${weak} -Wall -Wextra -pedantic -Werror
            -I${STUB} -I${OUT} -c ${source} -o ${OUT}/${name}.${cpu}.o
          RESULT_VARIABLE compiled OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT compiled EQUAL 0)
          message(FATAL_ERROR "${name}.c does not compile for ${cpu} (-std=${std} ${weak}):\n${out}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
