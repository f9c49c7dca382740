# Runs a benchmark world program for a number of steps and checks its result line
# against the reference row: any difference means the physics diverged.
execute_process(COMMAND ${CMAKE_COMMAND} -E env BENCH_STEPS=${STEPS} ${PROGRAM}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${rc}")
endif()
string(REGEX MATCH "steps=[0-9]+ launches=[0-9]+ sensor_hits=[0-9]+ x=[-0-9.]+ y=[-0-9.]+" row "${out}")
if(NOT row STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "diverged from the reference world:\n  got      ${row}\n  expected ${EXPECTED}")
endif()
