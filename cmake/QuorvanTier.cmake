# One source list, one module per tier.  A tier differs only in its entry
# file, the backend header (vector operations and processor check) and the
# inline namespace that keeps its C++ types apart from the other tiers'.

set(QUORVAN_SHARED_SOURCES
  src/cpp/core/cpu_features.cpp
  src/cpp/module/runtime.cpp
  src/cpp/intake/encode.cpp
  src/cpp/farrar_preprocess/token_channel.cpp
  src/cpp/farrar_preprocess/prepared_pair.cpp
  src/cpp/farrar_preprocess/prepared_batch.cpp
  src/cpp/farrar/profile.cpp
  src/cpp/farrar/closed_form.cpp
  src/cpp/farrar/local_exact.cpp
  src/cpp/farrar/local_linear.cpp
  src/cpp/farrar/local_affine.cpp
  src/cpp/farrar/bind_local_score.cpp
  src/cpp/farrar/global_linear.cpp
  src/cpp/farrar/global_affine.cpp
  src/cpp/farrar/global_exact.cpp
  src/cpp/farrar/bind_global_score.cpp
  src/cpp/farrar/bind_many_scores.cpp
  src/cpp/farrar/bind_prepared_score.cpp
  src/cpp/farrar/bind_prepared_batch.cpp
  src/cpp/traceback/path_records.cpp
  src/cpp/traceback/alignment_result.cpp
  src/cpp/traceback/alignment_entry.cpp
  src/cpp/traceback/profile_path.cpp
  src/cpp/traceback/bind_paths.cpp
  src/cpp/traceback/masked_local.cpp
  src/cpp/traceback/bind_cigar.cpp
  src/cpp/traceback/bounded_cigar.cpp
  src/cpp/traceback/bind_bounded_cigar.cpp
  src/cpp/module/register.cpp
  src/cpp/module/result_classes.cpp
  src/cpp/module/scorer_registry.cpp
  src/cpp/metrics/bind_levenshtein.cpp
  src/cpp/metrics/bind_osa.cpp
  src/cpp/metrics/bind_indel.cpp
  src/cpp/metrics/bind_hamming.cpp
  src/cpp/metrics/bind_true_damerau.cpp
  src/cpp/metrics/bind_jaro.cpp
  src/cpp/cdist_runtime/snapshot.cpp
  src/cpp/cdist_runtime/workers.cpp
  src/cpp/cdist/rows.cpp
  src/cpp/cdist/bulk_inputs.cpp
  src/cpp/cdist/bind_cdist.cpp
  src/cpp/cdist/bind_extract.cpp
  src/cpp/cdist/bind_top_k.cpp
  src/cpp/cdist/bind_threshold.cpp
)

# Test-only `_test_*` functions, compiled into each tier (off for users).
set(QUORVAN_TEST_HOOK_SOURCES src/cpp/module/test_hooks.cpp)

# PREPARED_BATCHES: the tier registers the batch forms of the prepared score
# objects (the rows marked so in src/cpp/module/register.cpp).  PORTABLE:
# the tier without vector instructions, which takes its own roads in a few
# places of the shared code.  TRACEBACK_ROUTES: the tier registers the path
# and CIGAR functions (the rows marked `traceback` in register.cpp).
function(quorvan_add_tier name)
  cmake_parse_arguments(T "PREPARED_BATCHES;PORTABLE;TRACEBACK_ROUTES" "ENTRY;BACKEND;NAMESPACE" "" ${ARGN})
  set(sources ${T_ENTRY} ${QUORVAN_SHARED_SOURCES})
  if(QUORVAN_TEST_HOOKS)
    list(APPEND sources ${QUORVAN_TEST_HOOK_SOURCES})
  endif()
  nanobind_add_module(${name} NB_STATIC NOMINSIZE ${sources})
  if(QUORVAN_TEST_HOOKS)
    target_compile_definitions(${name} PRIVATE QV_TEST_HOOKS=1)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/cpp)
  target_compile_definitions(${name} PRIVATE
    QV_TIER_NS=${T_NAMESPACE}
    QV_BACKEND_HEADER="${T_BACKEND}")
  if(T_PORTABLE)
    target_compile_definitions(${name} PRIVATE QV_PORTABLE_TIER=1)
  endif()
  if(T_PREPARED_BATCHES)
    target_compile_definitions(${name} PRIVATE QV_PREPARED_BATCHES=1)
  endif()
  if(T_TRACEBACK_ROUTES)
    target_compile_definitions(${name} PRIVATE QV_TRACEBACK_ROUTES=1)
  endif()
  target_compile_options(${name} PRIVATE -O3)
  install(TARGETS ${name} LIBRARY DESTINATION quorvan)
endfunction()
