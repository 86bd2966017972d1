// The prepared pair itself, apart from its builder, so that kernel states
// holding a copy of one need no binding-layer header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Ids are the byte values themselves on the bytes route (so they need not
// be below `alphabet_size`), and 0, 1, 2, ... by first appearance, query
// before target, on the str and objects routes.
struct PreparedPair {
    uint8_t width = 8;
    // The caller's explicit width (0: automatic): the kernels may run on
    // narrower lanes than `width` only when it is 0.
    uint8_t width_floor = 0;
    uint64_t alphabet_size = 0;
    uint64_t score_bound = 0;
    std::vector<uint8_t> query;
    std::vector<uint8_t> target;
};

QV_NAMESPACE_END
