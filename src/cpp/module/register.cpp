// Registers the module's whole Python surface, in one fixed order.
#include "module/register.hpp"

#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

namespace {

struct Row {
    const char *name;
    Registrar bind;
};

// Registration order of the module's attributes.
constexpr Row kRows[] = {
    {"levenshtein_score", bind_levenshtein_score},
    {"levenshtein_normalized_score", bind_levenshtein_normalized_score},
    {"levenshtein_scores", bind_levenshtein_scores},
    {"levenshtein_normalized_scores", bind_levenshtein_normalized_scores},
    {"hamming_score", bind_hamming_score},
    {"hamming_normalized_score", bind_hamming_normalized_score},
    {"hamming_scores", bind_hamming_scores},
    {"hamming_normalized_scores", bind_hamming_normalized_scores},
    {"true_damerau_levenshtein_score", bind_true_damerau_levenshtein_score},
    {"true_damerau_levenshtein_normalized_score", bind_true_damerau_levenshtein_normalized_score},
    {"true_damerau_levenshtein_scores", bind_true_damerau_levenshtein_scores},
    {"true_damerau_levenshtein_normalized_scores",
     bind_true_damerau_levenshtein_normalized_scores},
    {"jaro_similarity", bind_jaro_similarity},
    {"jaro_winkler_similarity", bind_jaro_winkler_similarity},
    {"jaro_similarities", bind_jaro_similarities},
    {"jaro_winkler_similarities", bind_jaro_winkler_similarities},
    {"hamming_top_k", bind_hamming_top_k},
    {"hamming_normalized_top_k", bind_hamming_normalized_top_k},
    {"true_damerau_levenshtein_top_k", bind_true_damerau_levenshtein_top_k},
    {"true_damerau_levenshtein_normalized_top_k",
     bind_true_damerau_levenshtein_normalized_top_k},
    {"jaro_top_k", bind_jaro_top_k},
    {"jaro_winkler_top_k", bind_jaro_winkler_top_k},
};

}  // namespace

void register_module(nb::module_ m, const char *doc) {
    m.attr("__doc__") = doc ? nb::object(nb::str(doc)) : nb::none();
    for (const Row &row : kRows)
        row.bind(m);
}

QV_NAMESPACE_END
