# One source list, one module per tier.  A tier differs only in its entry
# file, the backend header (vector operations and processor check) and the
# inline namespace that keeps its C++ types apart from the other tiers'.

set(QUORVAN_SHARED_SOURCES
  src/cpp/core/cpu_features.cpp
  src/cpp/module/runtime.cpp
  src/cpp/module/gil.cpp
  src/cpp/intake/encode.cpp
  src/cpp/farrar_preprocess/token_channel.cpp
  src/cpp/farrar_preprocess/prepared_pair.cpp
  src/cpp/farrar_preprocess/prepared_batch.cpp
  src/cpp/farrar/kernels/profile.cpp
  src/cpp/farrar/kernels/closed_form.cpp
  src/cpp/farrar/local_exact.cpp
  src/cpp/farrar/linear_scores.cpp
  src/cpp/farrar/affine_scores.cpp
  src/cpp/farrar/bind/bind_local_score.cpp
  src/cpp/farrar/global_exact.cpp
  src/cpp/farrar/bind/bind_global_score.cpp
  src/cpp/farrar/bind/bind_many_scores.cpp
  src/cpp/farrar/bind/bind_prepared_score.cpp
  src/cpp/farrar/bind/bind_prepared_batch.cpp
  src/cpp/traceback/path_records.cpp
  src/cpp/traceback/alignment_result.cpp
  src/cpp/traceback/alignment_entry.cpp
  src/cpp/traceback/profile_path.cpp
  src/cpp/traceback/affine_full_path.cpp
  src/cpp/traceback/affine_path_routes.cpp
  src/cpp/traceback/pair_roads.cpp
  src/cpp/traceback/masked_local.cpp
  src/cpp/traceback/striped_affine.cpp
  src/cpp/traceback/bounded_cigar.cpp
  src/cpp/traceback/affine_paths.cpp
  src/cpp/traceback/bind_affine_cigar.cpp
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
# places of the shared code.  PER_TARGET_SCORES: no batch route, every target of the many-target
# alignment functions is a pair of its own.  GENERAL_KERNELS: no kernels
# unrolled for fixed query lengths.  OPTIONS: further compiler options of the
# tier's sources (never an ISA flag).
#
# The shared sources are compiled once per tier into an object library, so a
# test build of the tier (ISA_TESTING_DEFINE, see the top-level file) costs
# only its entry file and a link.
function(quorvan_add_tier name)
  cmake_parse_arguments(T
    "PREPARED_BATCHES;PORTABLE;PER_TARGET_SCORES;GENERAL_KERNELS"
    "ENTRY;BACKEND;NAMESPACE;ISA_TESTING_DEFINE" "OPTIONS" ${ARGN})
  set(sources ${QUORVAN_SHARED_SOURCES})
  if(QUORVAN_TEST_HOOKS)
    list(APPEND sources ${QUORVAN_TEST_HOOK_SOURCES})
  endif()
  # nanobind_add_module builds the binding library on first use; the object
  # library needs its headers before that.
  if(NOT TARGET nanobind-static)
    nanobind_build_library(nanobind-static)
  endif()
  set(objects ${name}_objects)
  add_library(${objects} OBJECT ${sources})
  # What nanobind_add_module gives a module's own sources.
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${objects} PRIVATE $<${NB_OPT}:-fno-stack-protector>)
  target_link_libraries(${objects} PUBLIC nanobind-static)
  target_include_directories(${objects} PUBLIC ${PROJECT_SOURCE_DIR}/src/cpp)
  target_compile_options(${objects} PUBLIC -O3 ${T_OPTIONS})
  target_compile_definitions(${objects} PUBLIC
    QV_TIER_NS=${T_NAMESPACE}
    QV_BACKEND_HEADER="${T_BACKEND}")
  if(QUORVAN_TEST_HOOKS)
    target_compile_definitions(${objects} PUBLIC QV_TEST_HOOKS=1)
  endif()
  if(T_PORTABLE)
    target_compile_definitions(${objects} PUBLIC QV_PORTABLE_TIER=1)
  endif()
  if(T_PER_TARGET_SCORES)
    target_compile_definitions(${objects} PUBLIC QV_PER_TARGET_SCORES=1)
  endif()
  if(T_GENERAL_KERNELS)
    target_compile_definitions(${objects} PUBLIC QV_GENERAL_KERNELS=1)
  endif()
  if(T_PREPARED_BATCHES)
    target_compile_definitions(${objects} PUBLIC QV_PREPARED_BATCHES=1)
  endif()

  nanobind_add_module(${name} NB_STATIC NOMINSIZE ${T_ENTRY})
  target_link_libraries(${name} PRIVATE ${objects})
  install(TARGETS ${name} LIBRARY DESTINATION quorvan)

  # The test build: the same objects behind an entry file compiled with
  # ISA_TESTING_DEFINE, written to its own directory of the build tree and
  # never installed.
  if(T_ISA_TESTING_DEFINE)
    set(testing ${name}_isa_testing)
    nanobind_add_module(${testing} NB_STATIC NOMINSIZE ${T_ENTRY})
    target_link_libraries(${testing} PRIVATE ${objects})
    target_compile_definitions(${testing} PRIVATE ${T_ISA_TESTING_DEFINE}=1)
    set_target_properties(${testing} PROPERTIES
      OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/isa_testing)
  endif()
endfunction()
