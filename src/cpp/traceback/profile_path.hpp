// Drivers of the linear full-matrix traceback: the pair's channel ids and
// kernel width, then the kernel of that width.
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

// prepare_pair(query, target, match, mismatch, gap, gap, width), then the
// local (or, when !local, global) profile traceback of the pair's width;
// its errors pass through.  RuntimeError "unsupported profile traceback
// width" for a width the pair builder never gives.  Reach them only after
// the processor check.
template <bool local>
AlignmentPath linear_profile_path(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width);

inline constexpr auto &local_linear_profile_path = linear_profile_path<true>;
inline constexpr auto &global_linear_profile_path = linear_profile_path<false>;

// The global path with the aligned sequences (traceback/pair_roads.cpp):
// global_linear_profile_path, the sequences rebuilt from the caller's values.
AlignmentResult global_linear_path(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap, uint32_t width);

// The local profile traceback of a prepared pair (its errors as above).
AlignmentPath local_profile_path_by_width(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap);

// CIGAR text of the local profile traceback of the pair.
std::string local_profile_cigar_by_width(const PreparedPair &pair, int64_t match,
                                         int64_t mismatch, int64_t gap);

QV_NAMESPACE_END
