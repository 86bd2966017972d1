// Routes of the affine path and path-information functions through the
// full-matrix affine kernels: one record at every kernel width and on every
// tier, for every sign of the scores.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"
#include "module/result_classes.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The kernel of the pair's kernel width over its channel ids.  RuntimeError
// "unsupported profile traceback width" for a width the pair builder never
// gives; MemoryError when the (n + 1) x (m + 1) direction bytes cannot be
// had.
AlignmentPath local_affine_full_path_by_width(const PreparedPair &pair, int64_t match,
                                              int64_t mismatch, int64_t gap_open,
                                              int64_t gap_extend);
AlignmentPath global_affine_full_path_by_width(const PreparedPair &pair, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend);

// Path information: prepare_pair (its errors pass through; no encoded pair,
// so only the score bound decides the width), then the kernel above.
AlignmentPath local_affine_full_traceback_by_width(nb::handle query, nb::handle target,
                                                   int64_t match, int64_t mismatch,
                                                   int64_t gap_open, int64_t gap_extend,
                                                   uint32_t width);
AlignmentPath global_affine_full_traceback_by_width(nb::handle query, nb::handle target,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap_open, int64_t gap_extend,
                                                    uint32_t width);

// Paths: encode_pair first (its input, bound and width errors come before
// the channel's symbol limit), the path information above, then the result
// of the encoded pair's token width ("unsupported kernel width").
AlignmentResult local_affine_full_path(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                       uint32_t width);
AlignmentResult global_affine_full_path(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width);

QV_NAMESPACE_END
