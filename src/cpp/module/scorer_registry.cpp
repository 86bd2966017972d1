// Scorer registry and the built-in scorer table.
#include "module/scorer_registry.hpp"

#include "cdist_runtime/scorer_id.hpp"
#include "module/arg_blocks.hpp"

QV_NAMESPACE_BEGIN

void ScorerRegistry::store(PyObject *key, int32_t scorer_id) {
    // Each key is a Python object pointer, so lookups match that exact object, not an equal one. A
    // repeated key keeps its single reference and only has its id replaced.
    auto [it, inserted] = ids_.try_emplace(key, scorer_id);
    // On first insertion the registry takes its own strong reference, so the stored pointer cannot
    // be freed and reused by another object.
    if (inserted)
        Py_INCREF(key);
    else
        it->second = scorer_id;
}

// Returns nothing for an object that was never stored, so callers can tell an unregistered scorer
// from any id.
std::optional<int32_t> ScorerRegistry::find(PyObject *key) const {
    auto it = ids_.find(key);
    if (it == ids_.end())
        return std::nullopt;
    return it->second;
}

// Each pair gets a new reference to its key; the order is the map's own iteration order.
std::vector<std::pair<nb::object, int32_t>> ScorerRegistry::entries() const {
    std::vector<std::pair<nb::object, int32_t>> out;
    out.reserve(ids_.size());
    for (const auto &[key, id] : ids_)
        out.emplace_back(nb::borrow(key), id);
    return out;
}

// A function-local static, built on first use and shared by every caller for the process's life.
ScorerRegistry &scorer_registry() {
    static ScorerRegistry registry;
    return registry;
}

std::optional<int32_t> find_scorer(PyObject *fn) {
    return scorer_registry().find(fn);
}

// The function object the module now holds under `name` becomes the key, so a caller passing that
// same function later is found by find_scorer.
void register_builtin_scorer(nb::module_ &m, const char *name, int32_t id) {
    nb::object fn = m.attr(name);
    scorer_registry().store(fn.ptr(), id);
}

namespace {

struct BuiltinScorer {
    const char *name;
    int32_t id;
};

// In the order they are entered.
constexpr BuiltinScorer kBuiltinScorers[] = {
    {"levenshtein_scores", scorer_id::levenshtein},
    {"levenshtein_normalized_scores", scorer_id::levenshtein_normalized},
    {"damerau_levenshtein_scores", scorer_id::damerau_levenshtein},
    {"damerau_levenshtein_normalized_scores", scorer_id::damerau_levenshtein_normalized},
    {"hamming_scores", scorer_id::hamming},
    {"hamming_normalized_scores", scorer_id::hamming_normalized},
    {"indel_scores", scorer_id::indel},
    {"indel_normalized_scores", scorer_id::indel_normalized},
    {"true_damerau_levenshtein_scores", scorer_id::true_damerau_levenshtein},
    {"true_damerau_levenshtein_normalized_scores", scorer_id::true_damerau_levenshtein_normalized},
    {"jaro_similarities", scorer_id::jaro},
    {"jaro_winkler_similarities", scorer_id::jaro_winkler},
};

}  // namespace

void register_builtin_scorers(nb::module_ &m) {
    // Builds the registry even when none of the built-in names is present.
    scorer_registry();
    // A metric whose one-to-many function is not built yet has no scorer.
    for (const BuiltinScorer &s : kBuiltinScorers)
        if (nb::hasattr(m, s.name))
            register_builtin_scorer(m, s.name, s.id);
}

void bind_register_scorer(nb::module_ &m) {
    // Registering a function that is already stored replaces its id.
    def_row<Args::RegisterScorer>(m, "_register_scorer", [](nb::object fn, int32_t scorer_id) {
        scorer_registry().store(fn.ptr(), scorer_id);
    });
}

QV_NAMESPACE_END
