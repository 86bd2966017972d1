// Width drivers of the striped local affine-gap kernel: build the state of
// the chosen score type, run the kernel, free the state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"

QV_NAMESPACE_BEGIN

// The exact local affine score of the pair for gap scores of at most 0 (any
// substitution scores); RuntimeError "unsupported affine Farrar score width"
// for a width other than 8, 16, 32, 64.  A positive gap score is a caller
// error (std::logic_error): the striped recurrence is not exact there.
int64_t farrar_local_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend);

// One score per target in target order, from one profile over all targets;
// RuntimeError "unsupported batch affine Farrar score width" for a bad
// width.  Gap scores of at most 0 only, as above.
std::vector<int64_t> farrar_local_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend);

QV_NAMESPACE_END
