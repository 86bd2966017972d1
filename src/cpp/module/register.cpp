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
    {"smith_waterman_score", bind_smith_waterman_score},
    {"smith_waterman_farrar_score", bind_smith_waterman_farrar_score},
    {"levenshtein_score", bind_levenshtein_score},
    {"levenshtein_normalized_score", bind_levenshtein_normalized_score},
    {"levenshtein_scores", bind_levenshtein_scores},
    {"levenshtein_normalized_scores", bind_levenshtein_normalized_scores},
};

}  // namespace

void register_module(nb::module_ m, const char *doc) {
    m.attr("__doc__") = doc ? nb::object(nb::str(doc)) : nb::none();
    for (const Row &row : kRows)
        row.bind(m);
}

QV_NAMESPACE_END
