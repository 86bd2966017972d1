// Drivers of the masked striped local traceback (linear gap g <= 0) and the
// linear local routes built on it: path information, CIGAR text and the
// local CIGAR router.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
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

// The local alignment of a linear gap g <= 0 by the end-cell road
// (traceback/local_linear_box.hpp) after the pair's exact score, or no
// value where the full matrix serves; any_size (for tests) takes the road
// from 4,096 cells on every build and for every pair, not only where it
// pays.
// Only after the processor check.
std::optional<AlignmentPath> local_linear_box_path(const PreparedPair &pair, int64_t match,
                                                   int64_t mismatch, int64_t gap,
                                                   bool any_size = false);

// The local trade CIGAR (g <= 0) by the end-cell road: the window method's
// end and start cells from the end pass and the pass back, the window
// aligned on its band; no value where that road does not serve (the
// portable build, a matrix below 4,096 cells, linear_box::box_road_pays,
// no score above 0, a region pass that gave up); any_pair (for tests)
// takes it on every build and for every pair.  Only after the processor
// check.
std::optional<std::string> local_linear_trade_box_cigar(const PreparedPair &pair,
                                                        int64_t match, int64_t mismatch,
                                                        int64_t gap, bool any_pair = false);

// Where the end-cell road fills for the pair at any size, or no value where
// the full matrix serves (for tests): the end cell, the box's top-left
// corner and the band's diagonals j - i in box coordinates (all of them
// when the box is not banded).
struct LinearBoxRoute {
    uint64_t end_i = 0, end_j = 0, top = 0, left = 0;
    int64_t low = 0, high = 0;
};
std::optional<LinearBoxRoute> local_linear_box_route(const PreparedPair &pair, int64_t match,
                                                     int64_t mismatch, int64_t gap);

// The same alignment over the full matrix: the masked kernel (on the tiers
// that take it), the profile traceback otherwise.  g <= 0.
AlignmentPath local_linear_full_path_info(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap);

// The linear local path information: for g <= 0 the end-cell road, else
// local_linear_full_path_info; the profile traceback for g > 0.  Builds its
// own pair; the pair-builder errors pass through.
AlignmentPath local_linear_path_info(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap, uint32_t width);

// The CIGAR text of the linear local alignment: prepare_pair, then for
// g <= 0 the end-cell road, else the masked CIGAR kernel (on the tiers that
// take it); the profile traceback's CIGAR otherwise.
std::string local_linear_cigar(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap, uint32_t width);

// The roads above these kernels (traceback/pair_roads.cpp).  The linear
// local path: for g <= 0 the end-cell road, else the masked kernel (on the
// tiers that take it), the full-matrix traceback otherwise; the aligned
// sequences rebuilt from the caller's values.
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
