// `extract`: the best k targets of one query under a scorer id, through the
// scorer's own one-to-many implementation and top-k selection.
#include "cdist_runtime/snapshot.hpp"
#include "metrics/jaro_many.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "metrics/visit.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Takes a snapshot of the targets, rejects unknown scorer ids, computes one score per snapshot
// item with the scorer's one-to-many function, then passes those scores with the same snapshot and
// `k` to select_top_k.
nb::list extract_impl(nb::handle query, nb::handle targets, int32_t scorer, uint64_t k) {
    // One snapshot serves the scores and the selection, so whatever Python
    // code runs meanwhile (an iterator, a user __eq__) cannot make the two
    // disagree.
    const Safe<nb::tuple> items = snapshot_targets(targets);
    // Unknown ids raise here, before any backend check or scoring is done.
    if (!is_known_scorer(scorer)) raise_value_error("unknown Scorer value");
    using namespace scorer_id;
    // Only these six scorers call backend_available before scoring; the others go straight to
    // their scoring function.
    switch (scorer) {
    case levenshtein: case levenshtein_normalized: case damerau_levenshtein:
    case damerau_levenshtein_normalized: case jaro: case jaro_winkler:
        backend_available();
        break;
    default:
        break;
    }
    // Integer scores reach select_top_k with false, float scores with true; both lambdas read the
    // same `items` snapshot that the scores were computed from.
    auto smallest = [&](const std::vector<int64_t> &scores) {
        return select_top_k(items, scores, k, false);
    };
    auto largest = [&](const std::vector<double> &scores) {
        return select_top_k(items, scores, k, true);
    };
    switch (scorer) {
    // Only the two plain Levenshtein scorers take a cutoff argument, and kNoCutoff is passed to
    // both.
    case levenshtein: return smallest(levenshtein_scores(query, items, kNoCutoff));
    case levenshtein_normalized:
        return largest(levenshtein_normalized_scores(query, items, kNoCutoff));
    case damerau_levenshtein: return smallest(damerau_levenshtein_scores(query, items));
    case damerau_levenshtein_normalized:
        return largest(damerau_levenshtein_normalized_scores(query, items));
    case hamming: return smallest(hamming_scores(query, items));
    case hamming_normalized: return largest(hamming_normalized_scores(query, items));
    case jaro: return largest(jaro_scores(query, items));
    // Jaro-Winkler runs with default-constructed parameters; this entry point passes no prefix
    // settings.
    case jaro_winkler: return largest(jaro_winkler_scores(query, items, JaroWinklerParams{}));
    case indel: return smallest(indel_scores(query, items));
    case indel_normalized: return largest(indel_normalized_scores(query, items));
    case true_damerau_levenshtein: return smallest(true_damerau_scores(query, items));
    default:  // true_damerau_levenshtein_normalized
        return largest(true_damerau_normalized_scores(query, items));
    }
}

}  // namespace

void bind_extract(nb::module_ &m) {
    // Registers `extract` through def_row with the Args::Extract argument block; the lambda only
    // forwards its four arguments.
    def_row<Args::Extract>(m, "extract",
                           [](nb::object query, nb::object targets, int32_t scorer, uint64_t k) {
                               return extract_impl(query, targets, scorer, k);
                           });
}

QV_NAMESPACE_END
