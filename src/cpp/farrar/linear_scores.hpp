// Width drivers of the striped linear-gap kernels, local and global: build
// the state of the chosen score type, run the kernel, free the state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"

QV_NAMESPACE_BEGIN

// The exact local score of the pair for a gap score of at most 0 (any
// substitution scores); RuntimeError "unsupported Farrar score width" for a
// width other than 8, 16, 32, 64.  A positive gap is a caller error
// (std::logic_error): the striped recurrence is not exact there.
int64_t farrar_local_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap);

// The exact global score of the pair with a linear gap score of any sign (the
// closed forms first, then the kernel); RuntimeError "unsupported global
// Farrar score width" for a width other than 8, 16, 32, 64.
int64_t farrar_global_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap);

// One score per target in target order, from one profile over all targets
// (empty without targets); RuntimeError "unsupported batch Farrar score
// width" for a width other than 8, 16, 32, 64.  Local: a gap score of at
// most 0 only, as above; global: any gap sign.
std::vector<int64_t> farrar_local_linear_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap);
std::vector<int64_t> farrar_global_linear_batch_scores_by_width(const PreparedBatchInput &batch,
                                                                int64_t match, int64_t mismatch,
                                                                int64_t gap);

QV_NAMESPACE_END
