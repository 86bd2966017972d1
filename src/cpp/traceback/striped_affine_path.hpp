// Drivers of the striped affine traceback (both gap scores at most 0): the
// width switches over a prepared pair, and the affine path routes of
// smith_waterman_path and needleman_wunsch_path.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The local or global alignment of the pair by the striped affine fill of
// the pair's width, for gap_open <= 0 and gap_extend <= 0 (a positive gap
// score is a caller error, std::logic_error).  Any other width:
// RuntimeError "unsupported affine striped traceback width".  Exhausted
// memory (the direction matrix is (target length + 1) x the query's
// striped column bytes) raises MemoryError.
AlignmentPath local_affine_striped_path_by_width(const PreparedPair &pair, int64_t match,
                                                 int64_t mismatch, int64_t gap_open,
                                                 int64_t gap_extend);
AlignmentPath global_affine_striped_path_by_width(const PreparedPair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap_open,
                                                  int64_t gap_extend);

// Whether an affine path with these gap scores takes the striped fill:
// both at most 0.  A positive gap score goes to the full-matrix traceback.
inline bool striped_affine_path_route(int64_t gap_open, int64_t gap_extend) {
    return gap_open <= 0 && gap_extend <= 0;
}

// encode_pair, prepare_pair, the striped fill of the prepared width, then
// the result on the encoded width (its own switch, "unsupported kernel
// width").  Gap scores of at most 0 only (see striped_affine_path_route).
AlignmentResult local_affine_striped_path(nb::handle query, nb::handle target, int64_t match,
                                          int64_t mismatch, int64_t gap_open,
                                          int64_t gap_extend, uint32_t width);
AlignmentResult global_affine_striped_path(nb::handle query, nb::handle target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
