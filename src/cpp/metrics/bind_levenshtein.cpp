// Python functions of the Levenshtein metric.
#include "intake/byte_view.hpp"
#include "intake/encode.hpp"
#include "metrics/edit_many.hpp"
#include "metrics/edit_tables.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "metrics/visit.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Adapter for many_distances. Byte-road queries are limited to 256 bytes, multi forwards the
// per-target cutoffs to the multi-target kernel, and pair uses the single-pair road with the same
// cutoff.
struct Levenshtein {
    static constexpr uint64_t max_byte_query = 256;
    static void multi(const uint8_t *q, uint64_t m, const uint8_t *const *data,
                      const uint64_t *lengths, uint64_t n, const int64_t *cutoffs, int64_t *out) {
        levenshtein_simd::levenshtein_multi(q, m, data, lengths, n, cutoffs, out);
    }
    static PairDistance pair(nb::handle q, nb::handle t, uint64_t cutoff) {
        return levenshtein_pair(q, t, cutoff);
    }
};

// The top-k scorers take no cutoff argument, so they always use kNoCutoff.
std::vector<int64_t> levenshtein_top_k_scores(nb::handle query, const nb::tuple &targets) {
    return levenshtein_scores(query, targets, kNoCutoff);
}

std::vector<double> levenshtein_normalized_top_k_scores(nb::handle query,
                                                        const nb::tuple &targets) {
    return levenshtein_normalized_scores(query, targets, kNoCutoff);
}

}  // namespace

std::vector<int64_t> levenshtein_scores(nb::handle query, const nb::tuple &targets,
                                        uint64_t cutoff) {
    // with_lengths is false because only the distances are returned, so the lengths are never
    // copied.
    return many_distances<Levenshtein>(query, targets, cutoff, false).distances;
}

std::vector<double> levenshtein_normalized_scores(nb::handle query, const nb::tuple &targets,
                                                  uint64_t cutoff) {
    // Keeps the lengths (the default) because each distance is divided by the longer of its two
    // lengths.
    return normalized(many_distances<Levenshtein>(query, targets, cutoff));
}

void bind_levenshtein_score(nb::module_ &m) {
    def_row<Args::C>(
        m, "levenshtein_score",
        [](nb::object query, nb::object target, nb::object score_cutoff) -> int64_t {
            // The Python score_cutoff object is turned into the uint64_t cutoff that both roads of
            // levenshtein_pair use.
            uint64_t cutoff = cutoff_from_object(score_cutoff);
            return int64_t(levenshtein_pair(query, target, cutoff).distance);
        });
}

void bind_levenshtein_normalized_score(nb::module_ &m) {
    def_row<Args::C>(
        m, "levenshtein_normalized_score",
        [](nb::object query, nb::object target, nb::object score_cutoff) -> double {
            uint64_t cutoff = cutoff_from_object(score_cutoff);
            PairDistance r = levenshtein_pair(query, target, cutoff);
            // The cutoff applies to the raw distance before normalization, not to the normalized
            // value.
            return normalize_by_longer(r.distance, r.query_length, r.target_length);
        });
}

void bind_levenshtein_scores(nb::module_ &m) {
    def_cutoff_scores<levenshtein_scores>(m, "levenshtein_scores");
}

void bind_levenshtein_normalized_scores(nb::module_ &m) {
    def_cutoff_scores<levenshtein_normalized_scores>(m, "levenshtein_normalized_scores");
}

void bind_levenshtein_top_k(nb::module_ &m) {
    // Same scorer flag as the other top-k functions, plus a final true that the Hamming and Jaro
    // top-k calls do not pass.
    def_top_k(m, "levenshtein_top_k", &levenshtein_top_k_scores, false, true);
}

void bind_levenshtein_normalized_top_k(nb::module_ &m) {
    def_top_k(m, "levenshtein_normalized_top_k", &levenshtein_normalized_top_k_scores, true,
              true);
}

QV_NAMESPACE_END
