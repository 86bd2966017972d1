// Width driver of the striped global linear-gap kernel: build the state of
// the chosen score type, run the kernel, free the state.
#pragma once

#include <cstdint>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair.hpp"

QV_NAMESPACE_BEGIN

// The exact global score of the pair with a linear gap score of any sign (the
// closed forms first, then the kernel); RuntimeError "unsupported global
// Farrar score width" for a width other than 8, 16, 32, 64.
int64_t farrar_global_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap);

QV_NAMESPACE_END
