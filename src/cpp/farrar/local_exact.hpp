// Exact local scores for the parameters the striped kernels cannot take:
// positive linear gaps (closed forms, then anti-diagonals over tokens of the
// kernel width) and affine gaps (scalar Gotoh over channel ids).
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The closed form of the pair's token width, else the anti-diagonal kernel
// (the scalar recurrence on the portable tier);
// the scores are narrowed to the width's type first.  Any sign of every
// score; more than 256 distinct symbols are fine.
int64_t diagonal_local_score_by_width(const EncodedPair &pair, int64_t match, int64_t mismatch,
                                      int64_t gap);

// `encode_pair`, then the road above: the exact local linear score over the
// inputs' own tokens (the portable tier's road for every linear gap).
int64_t scalar_local_score_by_width(nb::handle query, nb::handle target, int64_t match,
                                    int64_t mismatch, int64_t gap, uint32_t width);

// Exact linear-gap score of a prepared pair: its channel ids widened to
// tokens of its kernel width, then the road above.
int64_t diagonal_local_score_prepared(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                      int64_t gap);

// The same for every target of a batch against its query, at the batch's
// kernel width, in target order.
std::vector<int64_t> diagonal_local_scores_prepared(const PreparedBatchInput &batch,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap);

// Exact affine-gap score of a prepared pair at its kernel width.
int64_t gotoh_local_score_prepared(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                   int64_t gap_open, int64_t gap_extend);

// `prepare_pair`, then the Gotoh kernel of the pair's width.
int64_t gotoh_local_score_by_width(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                   uint32_t width);

QV_NAMESPACE_END
