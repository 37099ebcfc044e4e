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
include(${CMAKE_CURRENT_LIST_DIR}/strict_c.cmake)
strict_c_compile("the example's bundle header does not compile" ${OUT}/bundle_unit.c ${OUT}/bundle_unit TRUE -I${OUT}/compile)
