// The full-matrix affine kernels of the affine path routes: one record at
// every kernel width and on every tier, for every sign of the scores.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"
#include "module/result_classes.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Path information (local, or global when !local): prepare_pair (its
// errors pass through; no encoded pair, so only the score bound decides the
// width), then the full-matrix kernel of the pair's kernel width over its
// channel ids.  RuntimeError "unsupported profile traceback width" for a
// width the pair builder never gives; MemoryError when the (n + 1) x (m + 1)
// direction bytes cannot be had.
template <bool local>
AlignmentPath affine_full_traceback_by_width(nb::handle query, nb::handle target, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
