// Drivers of the masked striped local traceback (linear gap g <= 0) and the
// linear local routes built on it: path information, CIGAR text and the
// local CIGAR router.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "module/result_classes.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The kernel of the pair's width (g <= 0; a positive gap is a caller error,
// std::logic_error).  Any other width: RuntimeError "unsupported masked
// linear SW CIGAR width" (CIGAR) or "unsupported masked linear SW traceback
// width" (the two path forms).
std::string masked_local_traceback_cigar_by_width(const PreparedPair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap);
TracePath masked_local_traceback_by_width(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap);
AlignmentPath masked_local_path_info_by_width(const PreparedPair &pair, int64_t match,
                                              int64_t mismatch, int64_t gap);

// Whether this build traces a local alignment with linear gap g through the
// masked kernel: g <= 0 on a tier whose backend sends its linear local
// tracebacks there; otherwise the full-matrix profile traceback serves.
bool masked_local_traceback_route(int64_t gap);

// The linear local path information: the masked kernel for g <= 0 (on the
// tiers that take it), the profile traceback otherwise.  Builds its own
// pair; the pair-builder errors pass through.
AlignmentPath local_linear_path_info(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap, uint32_t width);

// The CIGAR text of the linear local alignment: prepare_pair, then the
// masked CIGAR kernel for g <= 0 (on the tiers that take it), the profile
// traceback's CIGAR otherwise.
std::string local_linear_cigar(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap, uint32_t width);

// The roads above these kernels (traceback/pair_roads.cpp).  The linear
// local path: the masked kernel for g <= 0 (on the tiers that take it), the
// full-matrix traceback otherwise; the aligned sequences rebuilt from the
// caller's values.
AlignmentResult local_linear_path(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width);

// The local CIGAR router: affine, linear g <= 0 or linear g > 0, each route
// starting with the processor check and the snapshot of the inputs.
std::string local_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width);

// The local CIGAR by the window method for a linear gap of at most 0, else
// (and when the window method gives no text) through local_cigar.
std::string trade_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
