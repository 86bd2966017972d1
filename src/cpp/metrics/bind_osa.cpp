// Python functions of the restricted Damerau-Levenshtein (optimal string
// alignment) distance.
#include "metrics/edit_many.hpp"
#include "metrics/edit_tables.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Normalized by the longer of the two lengths, the same way normalized(ManyDistances) does on the
// many-target road.
double similarity(const PairDistance &r) {
    return normalize_by_longer(r.distance, r.query_length, r.target_length);
}

// Adapter for many_distances. Byte-road queries are limited to 256 bytes, and multi forwards to
// the OSA multi-target kernel.
struct Osa {
    static constexpr uint64_t max_byte_query = 256;
    static void multi(const uint8_t *q, uint64_t m, const uint8_t *const *data,
                      const uint64_t *lengths, uint64_t n, const int64_t *cutoffs, int64_t *out) {
        levenshtein_simd::osa_multi(q, m, data, lengths, n, cutoffs, out);
    }
    // The metric has no cutoff; many_distances passes none.
    static PairDistance pair(nb::handle q, nb::handle t, uint64_t) { return osa_pair(q, t); }
};

}  // namespace

std::vector<int64_t> damerau_levenshtein_scores(nb::handle query, const nb::tuple &targets) {
    // Only distances are needed, so lengths are not kept. kNoCutoff matches the pair road, which
    // ignores the cutoff.
    return many_distances<Osa>(query, targets, kNoCutoff, false).distances;
}

std::vector<double> damerau_levenshtein_normalized_scores(nb::handle query,
                                                          const nb::tuple &targets) {
    // Keeps lengths for the longer-length normalizer.
    return normalized(many_distances<Osa>(query, targets, kNoCutoff));
}

void bind_damerau_levenshtein_score(nb::module_ &m) {
    def_pair_value<osa_pair, distance_of<PairDistance>>(m, "damerau_levenshtein_score");
}

void bind_damerau_levenshtein_normalized_score(nb::module_ &m) {
    def_pair_value<osa_pair, similarity>(m, "damerau_levenshtein_normalized_score");
}

void bind_damerau_levenshtein_scores(nb::module_ &m) {
    // The trailing true is passed to def_scores here and in the normalized form below, but not by
    // the Hamming or Indel scores.
    def_scores(m, "damerau_levenshtein_scores", &damerau_levenshtein_scores, true);
}

void bind_damerau_levenshtein_normalized_scores(nb::module_ &m) {
    def_scores(m, "damerau_levenshtein_normalized_scores",
               &damerau_levenshtein_normalized_scores, true);
}

void bind_damerau_levenshtein_top_k(nb::module_ &m) {
    def_top_k(m, "damerau_levenshtein_top_k", &damerau_levenshtein_scores, false, true);
}

void bind_damerau_levenshtein_normalized_top_k(nb::module_ &m) {
    def_top_k(m, "damerau_levenshtein_normalized_top_k", &damerau_levenshtein_normalized_scores,
              true, true);
}

QV_NAMESPACE_END
