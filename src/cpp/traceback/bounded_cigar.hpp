// Drivers of the bounded-memory CIGAR routes: the pair's channel ids and
// kernel width, then the kernel of that width.  Reach them only after the
// processor check; the pair builder's errors pass through, and a width it
// never gives raises RuntimeError "unsupported profile traceback width".
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Global CIGAR with a linear gap of at most 0: the full-matrix traceback
// below 2^24 cells, divide and conquer in linear memory above, both on the
// band of the optimal alignments when it is narrow enough; narrow = false
// fills every cell (the same text, for tests).
std::string global_linear_cigar_by_width(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap, uint32_t width,
                                         bool narrow = true);

// Local CIGAR with a linear gap of at most 0 by the window method, in linear
// memory; no value when the window cannot be confirmed.
std::optional<std::string> local_linear_window_cigar_by_width(nb::handle query,
                                                              nb::handle target, int64_t match,
                                                              int64_t mismatch, int64_t gap,
                                                              uint32_t width);

// Affine (Gotoh) CIGAR in memory O((m + 1) x sqrt(n)), local (or global
// when !local), for every sign of the four scores; equal opening and
// extension run the same recurrence.
template <bool local>
std::string affine_checkpointed_cigar(nb::handle query, nb::handle target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width);

inline constexpr auto &local_affine_checkpointed_cigar = affine_checkpointed_cigar<true>;
inline constexpr auto &global_affine_checkpointed_cigar = affine_checkpointed_cigar<false>;

// The global CIGAR router: affine gaps take global_affine_cigar (the band
// with a known score, else the full matrix);
// a linear gap of at most 0 takes global_linear_cigar_by_width, a positive
// one the CIGAR of the global full-matrix path.  Each route checks the
// processor first.
std::string global_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                         int64_t gap_open, int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
