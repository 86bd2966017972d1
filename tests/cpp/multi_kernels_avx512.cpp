// The multi-target kernels with the AVX-512 operations, as the _tiera entry
// file instantiates them.
#include "multi_kernels_avx512.hpp"

#include "backends/tiera.hpp"
#include "metrics/multi_kernels.hpp"

using quorvan::Avx512Ops;

// Reports whether the processor offers every feature the AVX-512 backend requires; the entries
// below may be called only when this is true.
bool avx512_available() {
    using namespace quorvan;
    constexpr uint32_t need = BackendTraits::required_features;
    // Masking with need and comparing keeps the result true only when all required bits are set;
    // extra feature bits do not change it.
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
    // Unlike the other two entries, the indel kernel takes no cutoffs, so a.cutoffs is not passed
    // here.
    quorvan::levenshtein_simd::indel_multi<Avx512Ops>(a.query, a.query_length, a.data,
                                                      a.lengths, a.count, a.out);
}
