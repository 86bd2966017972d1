// The two linear-gap roads of the local score of one pair, shared by the
// one-pair functions and the per-target loops of the many-target functions.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// smith_waterman_score's road: striped for gap <= 0 (with the width floor
// of str inputs when a width is given), the closed forms and then the exact
// anti-diagonal kernel over tokens of any width for gap > 0.
int64_t local_linear_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                           int64_t gap, uint32_t width);

// smith_waterman_farrar_score's road: the striped kernel for gap <= 0, the
// exact kernel on the same channel ids for gap > 0; no width floor.
int64_t farrar_local_linear_pair_score(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap, uint32_t width);

// The affine roads of the two functions (gap_open_score != gap_extend_score):
// the striped kernel for gap scores of at most 0, scalar Gotoh otherwise.
int64_t local_affine_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                           int64_t gap_open, int64_t gap_extend, uint32_t width);
int64_t farrar_local_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                       uint32_t width);

QV_NAMESPACE_END
