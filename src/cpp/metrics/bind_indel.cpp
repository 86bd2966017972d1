// Python functions of the Indel distance: one pair, and one query against
// many targets as a plain loop over the single-pair road.
#include "metrics/edit_tables.hpp"
#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

namespace {

double normalized(const PairDistance &r) {
    return normalize_indel(r.distance, r.query_length, r.target_length);
}

}  // namespace

std::vector<int64_t> indel_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<int64_t> out(targets.size(), 0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int64_t(indel_pair(query, targets[i]).distance);
    return out;
}

std::vector<double> indel_normalized_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<double> out(targets.size(), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = normalized(indel_pair(query, targets[i]));
    return out;
}

void bind_indel_score(nb::module_ &m) {
    def_row<Args::M>(m, "indel_score", [](nb::object query, nb::object target) {
        return int64_t(indel_pair(query, target).distance);
    });
}

void bind_indel_normalized_score(nb::module_ &m) {
    def_row<Args::M>(m, "indel_normalized_score", [](nb::object query, nb::object target) {
        return normalized(indel_pair(query, target));
    });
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
