// Python functions of the Levenshtein metric.
#include <algorithm>

#include "intake/byte_view.hpp"
#include "intake/encode.hpp"
#include "metrics/edit_tables.hpp"
#include "metrics/normalize.hpp"
#include "metrics/visit.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

std::vector<PairDistance> levenshtein_many(nb::handle query, const nb::tuple &targets,
                                           uint64_t cutoff) {
    std::vector<PairDistance> out;
    out.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i)
        out.push_back(levenshtein_pair(query, targets[i], cutoff));
    return out;
}

}  // namespace

void bind_levenshtein_score(nb::module_ &m) {
    def_row<Args::C>(
        m, "levenshtein_score",
        [](nb::object query, nb::object target, nb::object score_cutoff) -> int64_t {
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
            return normalize_by_longer(r.distance, r.query_length, r.target_length);
        });
}

void bind_levenshtein_scores(nb::module_ &m) {
    def_row<Args::CStar>(
        m, "levenshtein_scores",
        [](nb::object query, nb::object targets, nb::object score_cutoff) {
            uint64_t cutoff = cutoff_from_object(score_cutoff);
            backend_available();
            nb::tuple items = snapshot_targets(targets);
            std::vector<int64_t> out;
            out.reserve(items.size());
            for (const PairDistance &r : levenshtein_many(query, items, cutoff))
                out.push_back(int64_t(r.distance));
            return to_numpy(std::move(out));
        });
}

void bind_levenshtein_normalized_scores(nb::module_ &m) {
    def_row<Args::CStar>(
        m, "levenshtein_normalized_scores",
        [](nb::object query, nb::object targets, nb::object score_cutoff) {
            uint64_t cutoff = cutoff_from_object(score_cutoff);
            backend_available();
            nb::tuple items = snapshot_targets(targets);
            std::vector<double> out;
            out.reserve(items.size());
            for (const PairDistance &r : levenshtein_many(query, items, cutoff))
                out.push_back(normalize_by_longer(r.distance, r.query_length, r.target_length));
            return to_numpy(std::move(out));
        });
}

QV_NAMESPACE_END
