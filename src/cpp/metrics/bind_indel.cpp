// Python functions of the Indel distance: one pair, and one query against
// many targets as a plain loop over the single-pair road.
#include "metrics/edit_tables.hpp"
#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

std::vector<int64_t> indel_scores(nb::handle query, nb::handle targets) {
    const nb::tuple items = snapshot_targets(targets);
    std::vector<int64_t> out(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i)
        out[i] = int64_t(indel_pair(query, items[i]).distance);
    return out;
}

std::vector<double> indel_normalized_scores(nb::handle query, nb::handle targets) {
    const nb::tuple items = snapshot_targets(targets);
    std::vector<double> out(items.size(), 0.0);
    for (size_t i = 0; i < items.size(); ++i) {
        const PairDistance r = indel_pair(query, items[i]);
        out[i] = normalize_indel(r.distance, r.query_length, r.target_length);
    }
    return out;
}

void bind_indel_score(nb::module_ &m) {
    m.def(
        "indel_score",
        [](nb::object query, nb::object target) -> int64_t {
            return int64_t(indel_pair(query, target).distance);
        },
        nb::arg("query").none(), nb::arg("target").none());
}

void bind_indel_normalized_score(nb::module_ &m) {
    m.def(
        "indel_normalized_score",
        [](nb::object query, nb::object target) -> double {
            const PairDistance r = indel_pair(query, target);
            return normalize_indel(r.distance, r.query_length, r.target_length);
        },
        nb::arg("query").none(), nb::arg("target").none());
}

void bind_indel_scores(nb::module_ &m) {
    m.def(
        "indel_scores",
        [](nb::object query, nb::object targets) {
            return to_numpy(indel_scores(query, targets));
        },
        nb::arg("query").none(), nb::arg("targets").none());
}

void bind_indel_normalized_scores(nb::module_ &m) {
    m.def(
        "indel_normalized_scores",
        [](nb::object query, nb::object targets) {
            return to_numpy(indel_normalized_scores(query, targets));
        },
        nb::arg("query").none(), nb::arg("targets").none());
}

QV_NAMESPACE_END
