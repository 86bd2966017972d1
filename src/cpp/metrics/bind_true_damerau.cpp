// Python functions of the unrestricted Damerau-Levenshtein metric.
#include <vector>

#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "metrics/true_damerau.hpp"
#include "metrics/visit.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Kernel that TrueDamerauTable picks by token width for encoded inputs.
struct TrueDamerauKernel {
    template <class T>
    static uint64_t run(const NoArgs &, const std::vector<T> &q, const std::vector<T> &t) {
        return true_damerau_distance(q, t);
    }
};
using TrueDamerauTable = VisitTable<TrueDamerauKernel, NoArgs, uint64_t>;

// metric_pair receives both roads: a byte kernel working on raw buffers and their lengths, and a
// token road dispatching through the visit table. kTrueDamerauWidthMessage is passed for the
// table's error.
PairDistance true_damerau_pair(nb::handle query, nb::handle target) {
    return metric_pair(
        query, target,
        [](const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
            return true_damerau_distance(q, m, t, n);
        },
        [](const TokenSeq &q, const TokenSeq &t) {
            return TrueDamerauTable::visit(kTrueDamerauWidthMessage, NoArgs{}, q, t);
        });
}

// Unlike Levenshtein and OSA, this uses its own normalizer with the distance and both lengths.
double similarity(const PairDistance &r) {
    return normalize_true_damerau(r.distance, r.query_length, r.target_length);
}

}  // namespace

// This metric has no multi-target byte kernel, so every target takes the single-pair road in turn.
std::vector<int64_t> true_damerau_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<int64_t> out(targets.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int64_t(true_damerau_pair(query, targets[i]).distance);
    return out;
}

// Pairs are normalized one at a time, each with its own query and target lengths.
std::vector<double> true_damerau_normalized_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<double> out(targets.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = similarity(true_damerau_pair(query, targets[i]));
    return out;
}

void bind_true_damerau_levenshtein_score(nb::module_ &m) {
    def_pair_value<true_damerau_pair, distance_of<PairDistance>>(
        m, "true_damerau_levenshtein_score");
}

void bind_true_damerau_levenshtein_normalized_score(nb::module_ &m) {
    def_pair_value<true_damerau_pair, similarity>(m, "true_damerau_levenshtein_normalized_score");
}

void bind_true_damerau_levenshtein_scores(nb::module_ &m) {
    def_scores(m, "true_damerau_levenshtein_scores", &true_damerau_scores);
}

void bind_true_damerau_levenshtein_normalized_scores(nb::module_ &m) {
    def_scores(m, "true_damerau_levenshtein_normalized_scores", &true_damerau_normalized_scores);
}

void bind_true_damerau_levenshtein_top_k(nb::module_ &m) {
    def_top_k(m, "true_damerau_levenshtein_top_k", &true_damerau_scores, false);
}

void bind_true_damerau_levenshtein_normalized_top_k(nb::module_ &m) {
    def_top_k(m, "true_damerau_levenshtein_normalized_top_k", &true_damerau_normalized_scores,
              true);
}

QV_NAMESPACE_END
