// The road of a call by its gap scheme, shared by the score, path and
// CIGAR functions of one pair.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// linear(query, target, match, mismatch, gap, width) when the gap scores
// are equal, else affine(query, target, match, mismatch, gap_open,
// gap_extend, width); width 0 is automatic.
template <auto linear, auto affine>
auto by_gap_scheme(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                   int64_t gap_open, int64_t gap_extend, uint32_t width) {
    if (gap_open != gap_extend)
        return affine(query, target, match, mismatch, gap_open, gap_extend, width);
    return linear(query, target, match, mismatch, gap_open, width);
}

QV_NAMESPACE_END
