// Width drivers of the striped affine-gap kernels, local and global: build
// the state of the chosen score type, run the kernel, free the state.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The exact local affine score of the pair for gap scores of at most 0 (any
// substitution scores); RuntimeError "unsupported affine Farrar score width"
// for a width other than 8, 16, 32, 64.  A positive gap score is a caller
// error (std::logic_error): the striped recurrence is not exact there.
int64_t farrar_local_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend);

// The exact global affine score of a prepared pair for every sign of every
// score; RuntimeError "unsupported global affine Farrar score width" for a
// width other than 8, 16, 32, 64.
int64_t farrar_global_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend);

// One score per target in target order, from one profile over all targets
// (global: and one boundary column for the query; empty without targets);
// RuntimeError "unsupported batch affine Farrar score width" for a width
// other than 8, 16, 32, 64.  Local: gap scores of at most 0 only, as above;
// global: any signs.
std::vector<int64_t> farrar_local_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend);
std::vector<int64_t> farrar_global_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                                int64_t match, int64_t mismatch,
                                                                int64_t gap_open,
                                                                int64_t gap_extend);

// `prepare_pair` of the inputs with these scores and width, then the global
// score above.  Raises exactly what `prepare_pair` raises; keeps nothing.
// Runs no processor check: its callers have made it.
int64_t farrar_global_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width);

QV_NAMESPACE_END
