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
  src/cpp/farrar/local_linear.cpp
  src/cpp/farrar/bind_local_score.cpp
  src/cpp/module/register.cpp
  src/cpp/metrics/bind_levenshtein.cpp
)

function(quorvan_add_tier name)
  cmake_parse_arguments(T "" "ENTRY;BACKEND;NAMESPACE" "" ${ARGN})
  nanobind_add_module(${name} NB_STATIC NOMINSIZE ${T_ENTRY} ${QUORVAN_SHARED_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/cpp)
  target_compile_definitions(${name} PRIVATE
    QV_TIER_NS=${T_NAMESPACE}
    QV_BACKEND_HEADER="${T_BACKEND}")
  target_compile_options(${name} PRIVATE -O3)
  install(TARGETS ${name} LIBRARY DESTINATION quorvan)
endfunction()
