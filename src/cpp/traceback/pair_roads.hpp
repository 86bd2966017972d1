// Roads of whole alignments and CIGAR texts above the traceback kernels
// (traceback/pair_roads.cpp), which the registration table names.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>

#include "core/config.hpp"
#include "module/result_classes.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// A gap of at most 0 through the masked striped traceback (on the tiers
// that take it), any other through the full-matrix traceback; the aligned
// sequences rebuilt from the caller's values.
AlignmentResult local_linear_path(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width);
AlignmentResult global_linear_path(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap, uint32_t width);

// The local CIGAR by the window method for a linear gap of at most 0, else
// (and when the window method gives no text) through local_cigar.
std::string trade_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
