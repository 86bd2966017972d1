// Python functions of the Indel distance: one pair, and one query against
// many targets (the multi-target byte kernel, or the single-pair road per
// target).  None of them raises the processor error: the byte road simply
// stays unused on a processor without the build's instructions.
#include "metrics/edit_many.hpp"
#include "metrics/edit_tables.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

namespace {

double similarity(const PairDistance &r) {
    return normalize_indel(r.distance, r.query_length, r.target_length);
}

struct Indel {
    static constexpr uint64_t max_byte_query = 256;
    static void multi(const uint8_t *q, uint64_t m, const uint8_t *const *data,
                      const uint64_t *lengths, uint64_t n, const int64_t *, int64_t *out) {
        levenshtein_simd::indel_multi(q, m, data, lengths, n, out);
    }
    // The metric has no cutoff; many_distances passes none.
    static PairDistance pair(nb::handle q, nb::handle t, uint64_t) { return indel_pair(q, t); }
};

}  // namespace

std::vector<int64_t> indel_scores(nb::handle query, const nb::tuple &targets) {
    return many_distances<Indel>(query, targets, kNoCutoff, false).distances;
}

std::vector<double> indel_normalized_scores(nb::handle query, const nb::tuple &targets) {
    return normalized(many_distances<Indel>(query, targets, kNoCutoff), normalize_indel);
}

void bind_indel_score(nb::module_ &m) {
    def_pair_value<indel_pair, distance_of<PairDistance>>(m, "indel_score");
}

void bind_indel_normalized_score(nb::module_ &m) {
    def_pair_value<indel_pair, similarity>(m, "indel_normalized_score");
}

void bind_indel_scores(nb::module_ &m) { def_scores(m, "indel_scores", &indel_scores); }

void bind_indel_normalized_scores(nb::module_ &m) {
    def_scores(m, "indel_normalized_scores", &indel_normalized_scores);
}

void bind_indel_top_k(nb::module_ &m) { def_top_k(m, "indel_top_k", &indel_scores, false); }

void bind_indel_normalized_top_k(nb::module_ &m) {
    def_top_k(m, "indel_normalized_top_k", &indel_normalized_scores, true);
}

QV_NAMESPACE_END
