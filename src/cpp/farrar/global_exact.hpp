// Exact global linear-gap scores over tokens of the kernel width: the road
// of positive gap scores, where the striped kernels are not used.
#pragma once

#include <cstdint>

#include "core/config.hpp"
#include "intake/encode.hpp"

QV_NAMESPACE_BEGIN

// The closed form of the pair's token width, else the anti-diagonal kernel;
// the scores are narrowed to the width's type first.  Any sign of every
// score; more than 256 distinct symbols are fine.  RuntimeError
// "unsupported kernel width" for a width other than 8, 16, 32, 64.
int64_t diagonal_global_score_by_width(const EncodedPair &pair, int64_t match, int64_t mismatch,
                                       int64_t gap);

QV_NAMESPACE_END
