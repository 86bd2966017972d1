// Python functions of the restricted Damerau-Levenshtein (optimal string
// alignment) distance for one pair.
#include "metrics/edit_tables.hpp"
#include "metrics/normalize.hpp"
#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

void bind_damerau_levenshtein_score(nb::module_ &m) {
    m.def(
        "damerau_levenshtein_score",
        [](nb::object query, nb::object target) -> int64_t {
            return int64_t(osa_pair(query, target).distance);
        },
        nb::arg("query").none(), nb::arg("target").none());
}

void bind_damerau_levenshtein_normalized_score(nb::module_ &m) {
    m.def(
        "damerau_levenshtein_normalized_score",
        [](nb::object query, nb::object target) -> double {
            const PairDistance r = osa_pair(query, target);
            return normalize_by_longer(r.distance, r.query_length, r.target_length);
        },
        nb::arg("query").none(), nb::arg("target").none());
}

QV_NAMESPACE_END
