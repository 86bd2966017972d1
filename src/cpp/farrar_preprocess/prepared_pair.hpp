// A query and a target as 8-bit channel ids for the striped kernels, with
// the kernel width chosen from the pair's score bound.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Classifies like `encode_pair`; the width follows the bound alone, because
// every channel id fits in 8 bits.  `width` 0 means automatic.
PreparedPair prepare_pair(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                          int64_t gap_open, int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
