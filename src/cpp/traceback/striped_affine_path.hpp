// Drivers of the striped affine traceback (both gap scores at most 0): the
// width switches over a prepared pair.
#pragma once

#include <cstdint>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

// The local (or, when !local, global) alignment of the pair by the striped
// affine fill of the pair's width, for gap_open <= 0 and gap_extend <= 0 (a
// positive gap score is a caller error, std::logic_error).  Any other width:
// RuntimeError "unsupported affine striped traceback width".  Exhausted
// memory (the direction matrix is (target length + 1) x the query's striped
// column bytes) raises MemoryError.
template <bool local>
AlignmentPath affine_striped_path_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend);

// Whether an affine path with these gap scores takes the striped fill:
// both at most 0.  A positive gap score goes to the full-matrix traceback.
inline bool striped_affine_path_route(int64_t gap_open, int64_t gap_extend) {
    return gap_open <= 0 && gap_extend <= 0;
}

QV_NAMESPACE_END
