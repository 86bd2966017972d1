// Python functions of the unrestricted Damerau-Levenshtein metric.
#include <vector>

#include "intake/byte_view.hpp"
#include "intake/encode.hpp"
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

struct NoArgs {};

struct TrueDamerauKernel {
    template <class T>
    static uint64_t run(const NoArgs &, const std::vector<T> &q, const std::vector<T> &t) {
        return true_damerau_distance(q, t);
    }
};
using TrueDamerauTable = VisitTable<TrueDamerauKernel, NoArgs, uint64_t>;

struct PairDistance {
    uint64_t distance;
    uint64_t query_length;
    uint64_t target_length;
};

PairDistance true_damerau_pair(nb::handle query, nb::handle target) {
    uint8_t qk = byte_kind(query.ptr());
    uint8_t tk = byte_kind(target.ptr());
    if (qk && tk) {
        ByteView q = byte_view(query.ptr(), qk);
        ByteView t = byte_view(target.ptr(), tk);
        uint64_t d = true_damerau_distance(q.data, size_t(q.length), t.data, size_t(t.length));
        return {d, uint64_t(q.length), uint64_t(t.length)};
    }
    EncodedPair pair = encode_pair(query, target, 1, -1, -1, -1, 0);
    uint64_t d = TrueDamerauTable::visit("true_damerau_levenshtein: mismatched token widths",
                                         NoArgs{}, pair.query, pair.target);
    return {d, token_count(pair.query), token_count(pair.target)};
}

double normalized(const PairDistance &r) {
    return normalize_true_damerau(r.distance, r.query_length, r.target_length);
}

}  // namespace

std::vector<int64_t> true_damerau_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<int64_t> out(targets.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int64_t(true_damerau_pair(query, targets[i]).distance);
    return out;
}

std::vector<double> true_damerau_normalized_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<double> out(targets.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = normalized(true_damerau_pair(query, targets[i]));
    return out;
}

void bind_true_damerau_levenshtein_score(nb::module_ &m) {
    def_row<Args::M>(m, "true_damerau_levenshtein_score",
        [](nb::object query, nb::object target) -> int64_t {
            return int64_t(true_damerau_pair(query, target).distance);
        });
}

void bind_true_damerau_levenshtein_normalized_score(nb::module_ &m) {
    def_row<Args::M>(m, "true_damerau_levenshtein_normalized_score",
        [](nb::object query, nb::object target) -> double {
            return normalized(true_damerau_pair(query, target));
        });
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
