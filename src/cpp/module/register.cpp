// Registers the module's whole Python surface, in one fixed order.
#include "module/register.hpp"

#include "module/gil.hpp"

#include <string>

#include "cdist/threshold.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/cigar_entry.hpp"
#include "module/gap_roads.hpp"
#include "traceback/affine_path_routes.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/bounded_cigar.hpp"
#include "traceback/masked_local_path.hpp"
#include "traceback/profile_path.hpp"

QV_NAMESPACE_BEGIN

namespace {

// One registration: a class or a function, registered under name, or (name
// null) a step that adds no attribute of its own.  A function of a shared
// shape is registered by that shape's registrar, named with its roads, which
// receives the name; any other by its own registrar.  Rows marked
// `prepared_batch` (the batch forms of the prepared score objects) exist
// only in the tiers built with them.
struct Row {
    const char *name;
    Registrar bind = nullptr;
    NamedRegistrar bind_named = nullptr;
    bool prepared_batch = false;

    constexpr Row(const char *name, Registrar bind, bool prepared_batch = false)
        : name(name), bind(bind), prepared_batch(prepared_batch) {}
    constexpr Row(const char *name, NamedRegistrar bind) : name(name), bind_named(bind) {}
};

// A row whose registrar makes its class T, named as the row, without
// def_class: the class's attributes are checked first in the same way.
template <class T, Registrar bind>
void own_class_row(nb::module_ &m, const char *name) {
    if (!nb::type<T>()) check_class_attributes(m, name);
    bind(m);
}

// The shared shapes of the path and CIGAR functions.
template <auto linear, auto affine>
constexpr NamedRegistrar path_row = def_route_row<by_gap_scheme<linear, affine>>;
template <CigarRouter route>
constexpr NamedRegistrar cigar_row = bind_cigar_text<route>;
template <CigarRouter route>
constexpr NamedRegistrar digest_row = bind_cigar_digest<route>;
template <CigarRouter route>
constexpr NamedRegistrar checkpointed_row = def_route_row<route>;

#ifdef QV_PREPARED_BATCHES
constexpr bool kPreparedBatches = true;
#else
constexpr bool kPreparedBatches = false;
#endif

// The module's attributes appear in this order.  Each entry is added once
// its behaviour exists; a commented name marks the place of one that is not
// built yet, so every row lands at its final position.
constexpr Row kRows[] = {
    {"AlignmentResult", bind_alignment_result},
    {"AlignmentPath", bind_alignment_path},
    {"_PreparedAffineCigar", bind_prepared_affine_cigar_class},

    // Smith-Waterman functions.
    {"smith_waterman_score", bind_smith_waterman_score},
    {"smith_waterman_scores", bind_smith_waterman_scores},
    {"smith_waterman_path", path_row<local_linear_path, local_affine_path_by_route>},
    {"smith_waterman_path_info",
     path_row<local_linear_path_info, local_affine_path_info_by_route>},
    {"smith_waterman_cigar", cigar_row<local_cigar>},
    {"_smith_waterman_cigar_digest", digest_row<local_cigar>},
    {"_smith_waterman_affine_checkpointed_cigar",
     checkpointed_row<local_affine_checkpointed_cigar>},
    {"_prepare_smith_waterman_affine_cigar", bind_prepare_smith_waterman_affine_cigar},
    {"_smith_waterman_affine_cigar_prepared", bind_smith_waterman_affine_cigar_prepared},
    {"smith_waterman_trace_cigar", cigar_row<local_cigar>},
    {"smith_waterman_trade_cigar", cigar_row<trade_cigar>},
    {"smith_waterman_farrar_score", bind_smith_waterman_farrar_score},
    {"smith_waterman_farrar_scores", bind_smith_waterman_farrar_scores},

    // Prepared score classes, each followed by its functions; then the batch
    // forms, only in the tiers built with them.  Each family's own table
    // (farrar/bind/bind_prepared_score.cpp, farrar/bind/bind_prepared_batch.cpp)
    // holds their names and order.
    {nullptr, bind_prepared_scores},
    {nullptr, bind_prepared_score_batches, true},

    // Needleman-Wunsch functions.
    {"needleman_wunsch_score", bind_needleman_wunsch_score},
    {"needleman_wunsch_scores", bind_needleman_wunsch_scores},
    {"needleman_wunsch_path", path_row<global_linear_path, global_affine_path_by_route>},
    {"needleman_wunsch_path_info",
     path_row<global_linear_profile_path, global_affine_path_info_by_route>},
    {"needleman_wunsch_cigar", cigar_row<global_cigar>},
    {"_needleman_wunsch_cigar_digest", digest_row<global_cigar>},
    {"_needleman_wunsch_affine_checkpointed_cigar",
     checkpointed_row<global_affine_checkpointed_cigar>},
    {"_prepare_needleman_wunsch_affine_cigar", bind_prepare_needleman_wunsch_affine_cigar},
    {"_needleman_wunsch_affine_cigar_prepared", bind_needleman_wunsch_affine_cigar_prepared},
    {"needleman_wunsch_trace_cigar", cigar_row<global_cigar>},
    {"needleman_wunsch_trade_cigar", cigar_row<global_cigar>},

    // Metric functions for one pair and for one query against many targets.
    {"levenshtein_score", bind_levenshtein_score},
    {"levenshtein_normalized_score", bind_levenshtein_normalized_score},
    {"levenshtein_scores", bind_levenshtein_scores},
    {"levenshtein_normalized_scores", bind_levenshtein_normalized_scores},
    {"damerau_levenshtein_score", bind_damerau_levenshtein_score},
    {"damerau_levenshtein_normalized_score", bind_damerau_levenshtein_normalized_score},
    {"damerau_levenshtein_scores", bind_damerau_levenshtein_scores},
    {"damerau_levenshtein_normalized_scores", bind_damerau_levenshtein_normalized_scores},
    {"hamming_score", bind_hamming_score},
    {"hamming_normalized_score", bind_hamming_normalized_score},
    {"hamming_scores", bind_hamming_scores},
    {"hamming_normalized_scores", bind_hamming_normalized_scores},
    {"indel_score", bind_indel_score},
    {"indel_normalized_score", bind_indel_normalized_score},
    {"indel_scores", bind_indel_scores},
    {"indel_normalized_scores", bind_indel_normalized_scores},
    {"true_damerau_levenshtein_score", bind_true_damerau_levenshtein_score},
    {"true_damerau_levenshtein_normalized_score", bind_true_damerau_levenshtein_normalized_score},
    {"true_damerau_levenshtein_scores", bind_true_damerau_levenshtein_scores},
    {"true_damerau_levenshtein_normalized_scores",
     bind_true_damerau_levenshtein_normalized_scores},
    {"jaro_similarity", bind_jaro_similarity},
    {"jaro_winkler_similarity", bind_jaro_winkler_similarity},
    {"jaro_similarities", bind_jaro_similarities},
    {"jaro_winkler_similarities", bind_jaro_winkler_similarities},

    // Top-k functions.
    {"levenshtein_top_k", bind_levenshtein_top_k},
    {"levenshtein_normalized_top_k", bind_levenshtein_normalized_top_k},
    {"damerau_levenshtein_top_k", bind_damerau_levenshtein_top_k},
    {"damerau_levenshtein_normalized_top_k", bind_damerau_levenshtein_normalized_top_k},
    {"hamming_top_k", bind_hamming_top_k},
    {"hamming_normalized_top_k", bind_hamming_normalized_top_k},
    {"indel_top_k", bind_indel_top_k},
    {"indel_normalized_top_k", bind_indel_normalized_top_k},
    {"true_damerau_levenshtein_top_k", bind_true_damerau_levenshtein_top_k},
    {"true_damerau_levenshtein_normalized_top_k",
     bind_true_damerau_levenshtein_normalized_top_k},
    {"jaro_top_k", bind_jaro_top_k},
    {"jaro_winkler_top_k", bind_jaro_winkler_top_k},
    {"smith_waterman_top_k", bind_smith_waterman_top_k},

    // Bulk comparisons.  The built-in scorers look up the one-to-many metric
    // functions above, so they are entered only after all of them.
    {"extract", bind_extract},
    {nullptr, register_builtin_scorers},
    {"_register_scorer", bind_register_scorer},
    {"cdist", bind_cdist},
    {"_ThresholdIterator",
     own_class_row<cdist_threshold::ThresholdIterator, bind_threshold_iterator>},
    {"cdist_above_threshold", bind_cdist_above_threshold},
    {"cdist_top_k", bind_cdist_top_k},

#ifdef QV_TEST_HOOKS
    {nullptr, bind_test_hooks},
#endif
};

// A registrar that registers under another name than its row would
// silently break the order; refuse to import instead.
void require_defined(nb::module_ &m, const char *name) {
    if (name && !nb::hasattr(m, name)) {
        PyErr_Format(PyExc_RuntimeError, "registration of %s did not define it", name);
        throw nb::python_error();
    }
}

}  // namespace

void check_class_attributes(nb::module_ &m, const char *name) {
    nb::object module_name = nb::steal(PyModule_GetNameObject(m.ptr()));
    if (!module_name) throw nb::python_error();
    const std::string full = std::string(nb::borrow<nb::str>(module_name).c_str()) + "." + name;
    nb::str qualname(name);
    PyType_Slot no_slots[] = {{0, nullptr}};
    PyType_Spec spec = {full.c_str(), 0, 0, Py_TPFLAGS_DEFAULT, no_slots};
    PyObject *stand_in = PyType_FromSpec(&spec);
    if (!stand_in) throw nb::python_error();
    // The script's audit hooks are Python code.
    const bool refused = exit_safe([&] {
        return PyObject_SetAttrString(stand_in, "__qualname__", qualname.ptr()) < 0 ||
               PyObject_SetAttrString(stand_in, "__module__", module_name.ptr()) < 0;
    });
    PyObject *error = PyErr_GetRaisedException();
    let_go(stand_in);
    PyErr_SetRaisedException(error);
    if (refused) throw nb::python_error();
}

void register_rows(nb::module_ &m, std::span<const NamedRow> rows) {
    for (const NamedRow &row : rows) {
        row.bind(m, row.name);
        require_defined(m, row.name);
    }
}

void register_module(nb::module_ m, const char *doc) {
    register_exit_report();
    m.attr("__doc__") = doc ? nb::object(nb::str(doc)) : nb::none();
    for (const Row &row : kRows) {
        if (row.prepared_batch && !kPreparedBatches)
            continue;
        if (row.bind)
            row.bind(m);
        else
            row.bind_named(m, row.name);
        require_defined(m, row.name);
    }
}

QV_NAMESPACE_END
