// `extract`: the best k targets of one query under a scorer id, through the
// scorer's own one-to-many implementation and top-k selection.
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

nb::list extract_impl(nb::handle query, nb::handle targets, int32_t scorer, uint64_t k) {
    // One snapshot serves the scores and the selection, so whatever Python
    // code runs meanwhile (an iterator, a user __eq__) cannot make the two
    // disagree.
    const nb::tuple items = snapshot_targets(targets);
    if (uint32_t(scorer) > 11u) raise_value_error("unknown Scorer value");
    switch (scorer) {
    case 0: case 1: case 2: case 3: case 6: case 7:
        backend_available();
        break;
    default:
        break;
    }
    auto smallest = [&](const std::vector<int64_t> &scores) {
        return select_top_k(items, scores, k, false);
    };
    auto largest = [&](const std::vector<double> &scores) {
        return select_top_k(items, scores, k, true);
    };
    switch (scorer) {
    case 0: return smallest(levenshtein_scores(query, items, kNoCutoff));
    case 1: return largest(levenshtein_normalized_scores(query, items, kNoCutoff));
    case 2: return smallest(damerau_levenshtein_scores(query, items));
    case 3: return largest(damerau_levenshtein_normalized_scores(query, items));
    case 4: return smallest(hamming_scores(query, items));
    case 5: return largest(hamming_normalized_scores(query, items));
    case 6: return largest(jaro_scores(query, items));
    case 7: return largest(jaro_winkler_scores(query, items, JaroWinklerParams{}));
    case 8: return smallest(indel_scores(query, items));
    case 9: return largest(indel_normalized_scores(query, items));
    case 10: return smallest(true_damerau_scores(query, items));
    default: return largest(true_damerau_normalized_scores(query, items));
    }
}

}  // namespace

void bind_extract(nb::module_ &m) {
    def_row<Args::Extract>(m, "extract",
                           [](nb::object query, nb::object targets, int32_t scorer, uint64_t k) {
                               return extract_impl(query, targets, scorer, k);
                           });
}

QV_NAMESPACE_END
