# Packs the example scene with the real `qenc pack` and `qenc compile` into
# bundles with an application header, then compiles a unit that includes the
# header and fills the runtime configuration against the stub runtime, with
# every compiler of COMPILERS.
file(REMOVE_RECURSE ${OUT})
foreach(command IN ITEMS pack compile)
  execute_process(
    COMMAND ${QENC} ${command} ${SCENE} -o ${OUT}/${command}/app.qenb --symbol app --deployable
      --api-header ${OUT}/${command}/app.h --depfile ${OUT}/${command}/app.d
    RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "qenc ${command} failed (${built}):\n${out}\n${err}")
  endif()
  foreach(file app.qenb app.h app.api.json app.d)
    if(NOT EXISTS ${OUT}/${command}/${file})
      message(FATAL_ERROR "qenc ${command} did not write ${file}")
    endif()
  endforeach()
endforeach()
file(WRITE ${OUT}/bundle_unit.c "#include \"app.h\"
const uint8_t app_start[4] = {0};
const uint8_t app_end[1] = {0};
int main(void) {
    uint16_t count = 0;
    nox_qen_config_t config = qen_app_config();
    (void)qen_app_component_directories(&count);
    return config.bundle == app_start && qen_app_dynamic_image_slots() < 1000u ? 0 : 1;
}
")
foreach(compiler IN LISTS COMPILERS)
  if(NOT compiler OR compiler MATCHES "-NOTFOUND$")
    message(FATAL_ERROR "compiler not found: run scripts/setup.sh")
  endif()
  get_filename_component(compiler_name ${compiler} NAME)
  foreach(std IN ITEMS c99 c11)
    execute_process(
      COMMAND ${compiler} -std=${std} -Wall -Wextra -pedantic -Werror -I${STUB} -I${OUT}/compile
        ${OUT}/bundle_unit.c ${STUB}/stub_runtime.c ${STUB}/stub_components.c -o ${OUT}/bundle_unit
      RESULT_VARIABLE compiled OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT compiled EQUAL 0)
      message(FATAL_ERROR "the example's bundle header does not compile (${compiler_name} -std=${std}):\n${out}")
    endif()
    execute_process(COMMAND ${OUT}/bundle_unit RESULT_VARIABLE ran)
    if(NOT ran EQUAL 0)
      message(FATAL_ERROR "the bundle unit returned ${ran}")
    endif()
  endforeach()
endforeach()
