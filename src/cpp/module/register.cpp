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
    {"damerau_levenshtein_score", bind_damerau_levenshtein_score},
    {"damerau_levenshtein_normalized_score", bind_damerau_levenshtein_normalized_score},
    {"indel_score", bind_indel_score},
    {"indel_normalized_score", bind_indel_normalized_score},
    {"indel_scores", bind_indel_scores},
    {"indel_normalized_scores", bind_indel_normalized_scores},
};

}  // namespace

void register_module(nb::module_ m, const char *doc) {
    m.attr("__doc__") = doc ? nb::object(nb::str(doc)) : nb::none();
    for (const Row &row : kRows)
        row.bind(m);
}

QV_NAMESPACE_END
