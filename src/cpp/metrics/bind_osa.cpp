// Python functions of the restricted Damerau-Levenshtein (optimal string
// alignment) distance for one pair.
#include "metrics/edit_tables.hpp"
#include "metrics/normalize.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

void bind_damerau_levenshtein_score(nb::module_ &m) {
    def_row<Args::M>(m, "damerau_levenshtein_score", [](nb::object query, nb::object target) {
        return int64_t(osa_pair(query, target).distance);
    });
}

void bind_damerau_levenshtein_normalized_score(nb::module_ &m) {
    def_row<Args::M>(m, "damerau_levenshtein_normalized_score",
                     [](nb::object query, nb::object target) {
                         const PairDistance r = osa_pair(query, target);
                         return normalize_by_longer(r.distance, r.query_length, r.target_length);
                     });
}

QV_NAMESPACE_END
