// _tiera: the AVX-512F/BW/VL build.
#include "backends/tiera.hpp"
#include "metrics/jaro_multi.hpp"
#include "metrics/multi_kernels.hpp"
#include "metrics/multi_target.hpp"
#include "module/entry.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

bool backend_usable() noexcept {
    constexpr uint32_t need = BackendTraits::required_features;
    return (processor_feature_word() & need) == need;
}

void backend_available() {
    if (!backend_usable()) {
        PyErr_SetString(PyExc_RuntimeError, BackendTraits::unavailable_message);
        throw nb::python_error();
    }
}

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
    osa_multi<MultiTargetOps>(query, query_length, target_data, target_lengths, count, cutoffs, out);
}

void indel_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
                 const uint64_t *target_lengths, uint64_t count, int64_t *out) {
    indel_multi<MultiTargetOps>(query, query_length, target_data, target_lengths, count, out);
}

}  // namespace levenshtein_simd

QV_NAMESPACE_END

QV_DEFINE_MODULE(_tiera, "x86 AVX-512F/BW/VL alignment backend.")
