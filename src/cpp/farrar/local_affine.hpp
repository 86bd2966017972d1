// Local (Smith-Waterman) scores with affine gaps: the width drivers of the
// striped affine kernel and the roads that take two Python inputs.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The exact local affine score of the pair by the striped kernel, for gap
// scores of at most 0 (any substitution scores); RuntimeError "unsupported
// affine Farrar score width" for a width other than 8, 16, 32, 64.  A
// positive gap score is a caller error (std::logic_error): the striped
// recurrence is not exact there.
int64_t farrar_local_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend);

// One score per target in target order, from one profile over all targets;
// RuntimeError "unsupported batch affine Farrar score width" for a bad width.
// Gap scores of at most 0 only, as above.
std::vector<int64_t> farrar_local_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend);

// `prepare_pair`, then the striped kernel when both gap scores are at most 0
// and the exact scalar Gotoh kernel otherwise.  Exact for every sign.
int64_t local_affine_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                           int64_t gap_open, int64_t gap_extend, uint32_t width);

// The affine road of smith_waterman_farrar_score: the striped kernel for
// every gap score it is exact for, which is all but positive ones; those
// take the scalar kernel as above, so the two roads give the same scores.
int64_t farrar_local_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                       uint32_t width);

QV_NAMESPACE_END
