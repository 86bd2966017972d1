// The multi-target kernels with the AVX-512 operations, compiled the way the
// _tiera entry file compiles them (inside its target region).
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "backends/tiera.hpp"
#include "multi_kernels_avx512.hpp"

QV_TIER_TARGET_BEGIN
#include "metrics/multi_kernels.hpp"
QV_TIER_TARGET_END

using quorvan::levenshtein_simd::Avx512Ops;

bool avx512_available() {
    using namespace quorvan;
    constexpr uint32_t need = BackendTraits::required_features;
    return (processor_feature_word() & need) == need;
}

void avx512_levenshtein_multi(const MultiArgs &a) {
    quorvan::levenshtein_simd::levenshtein_multi<Avx512Ops>(
        a.query, a.query_length, a.data, a.lengths, a.count, a.cutoffs, a.out);
}

void avx512_osa_multi(const MultiArgs &a) {
    quorvan::levenshtein_simd::osa_multi<Avx512Ops>(a.query, a.query_length, a.data, a.lengths,
                                                    a.count, a.cutoffs, a.out);
}

void avx512_indel_multi(const MultiArgs &a) {
    quorvan::levenshtein_simd::indel_multi<Avx512Ops>(a.query, a.query_length, a.data,
                                                      a.lengths, a.count, a.out);
}
