# Registers a GoogleTest executable with CTest by test suite or by shard,
# not once per case: every case in its own process spent most of the run
# starting the large test executables again and again.
#
#   qenc_add_gtest_suites(<target> [SHARDS <n> [SEPARATE <suite>...]])
#
# Without SHARDS each suite is the CTest test `<target>.<Suite>`, running
# `<target> --gtest_filter=<Suite>.*`; the suites are listed when ctest
# starts (after a rebuild of the executable), so new suites need no change
# here. With SHARDS the cases are dealt round-robin into <n> tests
# `<target>/shard-<i>` (gtest's own sharding), except the SEPARATE suites:
# the long ones, each a test `<target>.<Suite>` of its own so that it starts
# early and does not hold one shard back.
#
# The output is gtest's own: a failing case shows as "[  FAILED  ] Suite.Case"
# after its messages and again in the summary at the end; a case that skips
# itself is listed under "[  SKIPPED ]" while its test passes. To run one
# case, run the executable with --gtest_filter=Suite.Case.

set(QENC_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# Configure time: has ctest list the suites of `target` when it starts.
function(qenc_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS" "SEPARATE")
  if(NOT arg_SHARDS)
    set(arg_SHARDS 0)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(exe "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS \"${exe}\")
  if(NOT EXISTS \"${base}_suites.cmake\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"${exe}\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"${QENC_GTEST_SUITES_SCRIPT}\")
    include(\"${QENC_GTEST_SUITES_SCRIPT}\")
    qenc_write_gtest_suites(\"${target}\" \"${exe}\" \"${CMAKE_CURRENT_BINARY_DIR}\" \"${base}_suites.cmake\"
      ${arg_SHARDS} \"${arg_SEPARATE}\")
  endif()
  include(\"${base}_suites.cmake\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Test time: lists the suites of the executable and writes its tests into
# `out`: one per suite, or `shards` shards plus one per suite of `separate`.
function(qenc_write_gtest_suites target exe workdir out shards separate)
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${exe} failed (${status}):\n${listing}")
  endif()
  # Suite lines are "Suite." (typed suites add "  # TypeParam = ..."), case
  # lines are indented; only the suite names are needed.
  string(REGEX REPLACE "  *#[^\n]*" "" listing "${listing}")
  string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_/]*\\." lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n?(.*)\\.$" "\\1" suite "${line}")
    list(APPEND suites "${suite}")
  endforeach()
  set(script "")
  macro(add_group name filter)
    string(APPEND script
      "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] LABELS ${target}")
  endmacro()
  if(shards EQUAL 0)
    foreach(suite IN LISTS suites)
      add_group("${target}.${suite}" "${suite}.*")
      string(APPEND script ")\n")
    endforeach()
  else()
    set(excluded "")
    foreach(suite IN LISTS separate)
      string(APPEND excluded ":${suite}.*")
      list(FIND suites "${suite}" found)
      if(NOT found EQUAL -1)
        add_group("${target}.${suite}" "${suite}.*")
        string(APPEND script ")\n")
      endif()
    endforeach()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      add_group("${target}/shard-${index}" "*-${excluded}")
      string(APPEND script " ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
    endforeach()
  endif()
  file(WRITE "${out}" "${script}")
endfunction()
