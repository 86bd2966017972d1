// A query and a target as 8-bit channel ids for the striped kernels, with
// the kernel width chosen from the pair's score bound.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Ids are the byte values themselves on the bytes route (so they need not
// be below `alphabet_size`), and 0, 1, 2, ... by first appearance, query
// before target, on the str and objects routes.
struct PreparedPair {
    uint8_t width = 8;
    uint64_t alphabet_size = 0;
    uint64_t score_bound = 0;
    std::vector<uint8_t> query;
    std::vector<uint8_t> target;
};

// Classifies like `encode_pair`; the width follows the bound alone, because
// every channel id fits in 8 bits.  `width` 0 means automatic.
PreparedPair prepare_pair(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                          int64_t gap_open, int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
