// Drivers of the affine-gap alignments of one pair: path information and
// CIGAR text through the banded/full tracebacks with a known score, the
// prepared affine CIGAR record.
// Reach them only after the processor check (the prepared tracers excepted:
// they raise no processor error and take vector instructions only where
// the processor has them, scalar code with the same result elsewhere).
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

namespace profile_traceback {

// Which alignment a prepared record's score belongs to.
enum class PreparedFor : uint8_t { local, global };

// The channel ids of a pair, its four scores and the exact optimal score of
// the alignment it was prepared for; owns its ids, keeps no Python object.
struct PreparedAffineCigar {
    PreparedPair pair;
    int64_t match = 0;
    int64_t mismatch = 0;
    int64_t gap_open = 0;
    int64_t gap_extend = 0;
    std::optional<int64_t> score;
    // Tracing the record as the other alignment computes that alignment's
    // own score instead of taking this one (a global score traced locally
    // could otherwise give the empty text for a pair with a local match).
    PreparedFor built_for = PreparedFor::local;

    PreparedAffineCigar() = default;
    // prepare_pair of the inputs (its errors pass through), the scores kept.
    PreparedAffineCigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width,
                        std::optional<int64_t> score, PreparedFor built_for);
};

}  // namespace profile_traceback

using profile_traceback::PreparedAffineCigar;

// The exact score of the alignment a record is prepared for, from its own
// pair: local, scalar Gotoh when a gap score is positive, else the striped
// scorer; global, the striped global scorer (any signs).
int64_t local_affine_known_score(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                 int64_t gap_open, int64_t gap_extend);
int64_t global_affine_known_score(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                  int64_t gap_open, int64_t gap_extend);

// Each entry point below serves the local alignment, or the global one when
// !local.

// The preparer: the pair, then its exact score.
template <bool local>
PreparedAffineCigar prepare_affine_cigar(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                         uint32_t width);

// The CIGAR text of a record, traced with its score (or that alignment's
// own score, for a record prepared for the other).  RuntimeError
// "unsupported profile traceback width" for a bad width.
template <bool local>
std::string affine_cigar_prepared(const PreparedAffineCigar &prepared);

// The path-information and CIGAR routes of affine gaps: one pair, its
// known score, the banded traceback with the full-matrix fallback; the path
// record carries the traceback's spans and CIGAR with the known score.
template <bool local>
AlignmentPath affine_path_info(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                               uint32_t width);
template <bool local>
std::string affine_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                         int64_t gap_open, int64_t gap_extend, uint32_t width);

inline constexpr auto &prepare_local_affine_cigar = prepare_affine_cigar<true>;
inline constexpr auto &prepare_global_affine_cigar = prepare_affine_cigar<false>;
inline constexpr auto &local_affine_cigar_prepared = affine_cigar_prepared<true>;
inline constexpr auto &global_affine_cigar_prepared = affine_cigar_prepared<false>;
inline constexpr auto &local_affine_cigar = affine_cigar<true>;
inline constexpr auto &global_affine_cigar = affine_cigar<false>;

#ifdef QV_TEST_HOOKS
// The affine CIGAR of the diagonal band, else of the full matrix: the
// tracebacks' text without their other shortcuts (a test yardstick).
std::string affine_cigar_band_or_full(nb::handle query, nb::handle target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width, bool local);
#endif

QV_NAMESPACE_END
