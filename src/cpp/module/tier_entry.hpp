// The part of a tier's entry file that every vector tier shares: the
// processor check and the multi-target metric kernels instantiated with the
// tier's operations.  Include it after the tier's backend header, which
// defines `BackendTraits` and `MultiTargetOps`.
#pragma once

#include "metrics/jaro_multi.hpp"
#include "metrics/multi_kernels.hpp"
#include "metrics/multi_target.hpp"
#include "module/entry.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

void backend_available() {
    constexpr uint32_t need = BackendTraits::required_features;
    if ((processor_feature_word() & need) != need) {
        PyErr_SetString(PyExc_RuntimeError, BackendTraits::unavailable_message);
        throw nb::python_error();
    }
}

const uint64_t kReleaseLockSteps = kReleaseLockStepsPerLane * MultiTargetOps::lanes;

void jaro_multi(const uint8_t *query, size_t lq, const uint8_t *const *data,
                const uint64_t *lengths, size_t n, size_t longest, double *out) {
    jaro_multi<MultiTargetOps>(query, lq, data, lengths, n, longest, out);
}

namespace levenshtein_simd {

void levenshtein_multi(const uint8_t *query, uint64_t query_length,
                       const uint8_t *const *target_data, const uint64_t *target_lengths,
                       uint64_t count, const int64_t *cutoffs, int64_t *out) {
    levenshtein_multi<MultiTargetOps>(query, query_length, target_data, target_lengths, count,
                                      cutoffs, out);
}

void osa_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
               const uint64_t *target_lengths, uint64_t count, const int64_t *cutoffs,
               int64_t *out) {
    osa_multi<MultiTargetOps>(query, query_length, target_data, target_lengths, count, cutoffs,
                              out);
}

void indel_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
                 const uint64_t *target_lengths, uint64_t count, int64_t *out) {
    indel_multi<MultiTargetOps>(query, query_length, target_data, target_lengths, count, out);
}

}  // namespace levenshtein_simd

QV_NAMESPACE_END
