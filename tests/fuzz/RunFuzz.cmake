# One bounded fuzzing run: seeds the corpus folder with the seed files (globs), then
# runs the fuzzer on it for SECONDS. A crash, leak, sanitizer report or timeout fails
# the test; the input that caused it is kept in the corpus folder as crash-*/leak-*/
# timeout-* (run the fuzzer on that file alone to reproduce it).
#   cmake -DFUZZER=... -DCORPUS=... -DSEEDS="a/*.json;b.json" -DSECONDS=4 -DMAX_LEN=65536 -P RunFuzz.cmake
if(NOT EXISTS "${FUZZER}")
  message(FATAL_ERROR "${FUZZER} is not built (the build makes it when clang++ is found)")
endif()
file(MAKE_DIRECTORY "${CORPUS}")
file(GLOB_RECURSE seeds LIST_DIRECTORIES false ${SEEDS})
set(n 0)
foreach(seed IN LISTS seeds)
  get_filename_component(name "${seed}" NAME)
  math(EXPR n "${n} + 1")
  configure_file("${seed}" "${CORPUS}/seed-${n}-${name}" COPYONLY)
endforeach()
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=${MAX_LEN}
          -artifact_prefix=${CORPUS}/ -print_final_stats=1 "${CORPUS}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${result}); the input is in ${CORPUS}")
endif()
