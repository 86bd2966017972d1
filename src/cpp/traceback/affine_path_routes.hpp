// The affine routes of the path and path-information functions, chosen by
// the backend's route constants: the striped affine traceback, the
// full-matrix kernels, or (path information) the exact score with a banded
// traceback and full-matrix fallback.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"
#include "module/result_classes.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Both gap scores at most 0 take the tier's route; a positive one always
// takes the full-matrix kernel, which scores every sign exactly (the striped
// fill starts its gaps at 0 and would under-score).  The inputs are the
// call's snapshot; the processor check has run.  local: the local
// alignment, else the global one.
template <bool local>
AlignmentResult affine_path_by_route(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width);
template <bool local>
AlignmentPath affine_path_info_by_route(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width);

inline constexpr auto &local_affine_path_by_route = affine_path_by_route<true>;
inline constexpr auto &global_affine_path_by_route = affine_path_by_route<false>;
inline constexpr auto &local_affine_path_info_by_route = affine_path_info_by_route<true>;
inline constexpr auto &global_affine_path_info_by_route = affine_path_info_by_route<false>;

QV_NAMESPACE_END
