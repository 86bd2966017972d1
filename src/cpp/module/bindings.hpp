// Registrars of the module's Python functions.  A function of its own shape
// has its registrar here, defined by its subsystem's binding source; a
// function of a shape shared with others is named in the registration table
// by that shape and its roads.  register.cpp lists them all in registration
// order.
#pragma once

#include <nanobind/nanobind.h>

#include <span>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

using Registrar = void (*)(nb::module_ &);

// A registrar of a shape shared by several functions, named with its roads
// in the registration table: registers under the name given.
using NamedRegistrar = void (*)(nb::module_ &, const char *name);

// A row of a family's own table, for families whose functions share one
// shape: bind(m, name) registers one attribute under name.
struct NamedRow {
    const char *name;
    NamedRegistrar bind;
};

// Registers rows in their order (module/register.cpp); a row that does not
// define its name makes the import fail.
void register_rows(nb::module_ &m, std::span<const NamedRow> rows);

// Result classes (module/result_classes.cpp).
void bind_alignment_result(nb::module_ &m);
void bind_alignment_path(nb::module_ &m);

// Local alignment score of one pair.
void bind_smith_waterman_score(nb::module_ &m);
void bind_smith_waterman_farrar_score(nb::module_ &m);

// One query against many targets: scores and the best k local scores.
void bind_smith_waterman_scores(nb::module_ &m);
void bind_smith_waterman_farrar_scores(nb::module_ &m);
void bind_needleman_wunsch_scores(nb::module_ &m);
void bind_smith_waterman_top_k(nb::module_ &m);
// One-target prepared score objects (farrar/bind/bind_prepared_score.cpp): each
// class, then its preparing and scoring functions, from that file's table.
void bind_prepared_scores(nb::module_ &m);
// Prepared batch score objects (farrar/bind/bind_prepared_batch.cpp), the same
// way; registered only by the tiers built with them.
void bind_prepared_score_batches(nb::module_ &m);

// Global alignment score of one pair.
void bind_needleman_wunsch_score(nb::module_ &m);

// The prepared affine CIGAR (traceback/bind_affine_cigar.cpp).
void bind_prepared_affine_cigar_class(nb::module_ &m);
void bind_prepare_smith_waterman_affine_cigar(nb::module_ &m);
void bind_smith_waterman_affine_cigar_prepared(nb::module_ &m);
void bind_prepare_needleman_wunsch_affine_cigar(nb::module_ &m);
void bind_needleman_wunsch_affine_cigar_prepared(nb::module_ &m);

// Metric functions for one pair and for one query against many targets.
void bind_levenshtein_score(nb::module_ &m);
void bind_levenshtein_normalized_score(nb::module_ &m);
void bind_levenshtein_scores(nb::module_ &m);
void bind_levenshtein_normalized_scores(nb::module_ &m);
void bind_damerau_levenshtein_score(nb::module_ &m);
void bind_damerau_levenshtein_normalized_score(nb::module_ &m);
void bind_damerau_levenshtein_scores(nb::module_ &m);
void bind_damerau_levenshtein_normalized_scores(nb::module_ &m);
void bind_indel_score(nb::module_ &m);
void bind_indel_normalized_score(nb::module_ &m);
void bind_indel_scores(nb::module_ &m);
void bind_indel_normalized_scores(nb::module_ &m);
void bind_hamming_score(nb::module_ &m);
void bind_hamming_normalized_score(nb::module_ &m);
void bind_hamming_scores(nb::module_ &m);
void bind_hamming_normalized_scores(nb::module_ &m);
void bind_true_damerau_levenshtein_score(nb::module_ &m);
void bind_true_damerau_levenshtein_normalized_score(nb::module_ &m);
void bind_true_damerau_levenshtein_scores(nb::module_ &m);
void bind_true_damerau_levenshtein_normalized_scores(nb::module_ &m);
void bind_jaro_similarity(nb::module_ &m);
void bind_jaro_winkler_similarity(nb::module_ &m);
void bind_jaro_similarities(nb::module_ &m);
void bind_jaro_winkler_similarities(nb::module_ &m);

// Best-k-targets functions.
void bind_levenshtein_top_k(nb::module_ &m);
void bind_levenshtein_normalized_top_k(nb::module_ &m);
void bind_damerau_levenshtein_top_k(nb::module_ &m);
void bind_damerau_levenshtein_normalized_top_k(nb::module_ &m);
void bind_hamming_top_k(nb::module_ &m);
void bind_hamming_normalized_top_k(nb::module_ &m);
void bind_indel_top_k(nb::module_ &m);
void bind_indel_normalized_top_k(nb::module_ &m);
void bind_true_damerau_levenshtein_top_k(nb::module_ &m);
void bind_true_damerau_levenshtein_normalized_top_k(nb::module_ &m);
void bind_jaro_top_k(nb::module_ &m);
void bind_jaro_winkler_top_k(nb::module_ &m);

// Scorer registry (module/scorer_registry.cpp): the built-in scorers, then
// `_register_scorer`.
void register_builtin_scorers(nb::module_ &m);
void bind_register_scorer(nb::module_ &m);

// Bulk comparisons (cdist/).
void bind_extract(nb::module_ &m);
void bind_cdist(nb::module_ &m);
void bind_threshold_iterator(nb::module_ &m);
void bind_cdist_above_threshold(nb::module_ &m);
void bind_cdist_top_k(nb::module_ &m);

#ifdef QV_TEST_HOOKS
// Functions named `_test_*` that reach internals from the test suite; only
// in builds configured with QUORVAN_TEST_HOOKS (module/test_hooks.cpp).
void bind_test_hooks(nb::module_ &m);
// Copies of the prepared score objects made by C++ (farrar/bind/bind_prepared_score.cpp).
void bind_prepared_score_test_hooks(nb::module_ &m);
// Copies of the prepared batch objects (farrar/bind/bind_prepared_batch.cpp).
void bind_prepared_batch_test_hooks(nb::module_ &m);
// A C++ copy of a prepared affine CIGAR (traceback/bind_affine_cigar.cpp).
void bind_prepared_affine_cigar_test_hooks(nb::module_ &m);
#endif

QV_NAMESPACE_END
