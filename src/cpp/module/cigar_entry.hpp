// Entry steps of the CIGAR-text and CIGAR-digest functions: the alignment
// argument list, its conversions and gap resolution, then the router, whose
// text becomes a str or, for the digest functions, an unsigned int.  There
// is no processor check here: each router makes it at the start of each of
// its routes, so it still comes after every conversion and before any input
// is read.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "core/config.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/runtime.hpp"
#include "traceback/cigar_digest.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// (query, target, match, mismatch, gap_open, gap_extend, width); width 0 is
// automatic.  The inputs are the caller's objects, borrowed.
using CigarRouter = std::string (*)(nb::handle, nb::handle, int64_t, int64_t, int64_t, int64_t,
                                    uint32_t);

struct CigarArgs {
    uint32_t width;
    int64_t gap_open;
    int64_t gap_extend;
};

// The width object first (None gives 0; a failed cast is std::bad_cast),
// then the gap objects.
inline CigarArgs convert_cigar_args(int64_t gap_score, nb::handle gap_open_score,
                                    nb::handle gap_extend_score, nb::handle width) {
    CigarArgs a{};
    a.width = width_from_object(width);
    std::tie(a.gap_open, a.gap_extend) =
        resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    return a;
}

template <CigarRouter route>
std::string cigar_entry(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_score, nb::handle gap_open_score,
                        nb::handle gap_extend_score, nb::handle width) {
    const CigarArgs a = convert_cigar_args(gap_score, gap_open_score, gap_extend_score, width);
    return route(query, target, match, mismatch, a.gap_open, a.gap_extend, a.width);
}

// A function returning the router's CIGAR text as a str.
template <CigarRouter route>
void bind_cigar_text(nb::module_ &m, const char *name) {
    def_row<Args::A>(m, name,
                     [](nb::object query, nb::object target, int64_t match_score,
                        int64_t mismatch_score, int64_t gap_score, nb::object gap_open_score,
                        nb::object gap_extend_score, nb::object width) -> std::string {
                         return cigar_entry<route>(query, target, match_score, mismatch_score,
                                                   gap_score, gap_open_score, gap_extend_score,
                                                   width);
                     });
}

// A function returning the digest of the router's CIGAR text, in [0, 2^64).
template <CigarRouter route>
void bind_cigar_digest(nb::module_ &m, const char *name) {
    def_row<Args::A>(m, name,
                     [](nb::object query, nb::object target, int64_t match_score,
                        int64_t mismatch_score, int64_t gap_score, nb::object gap_open_score,
                        nb::object gap_extend_score, nb::object width) -> uint64_t {
                         return cigar_digest(cigar_entry<route>(query, target, match_score,
                                                                mismatch_score, gap_score,
                                                                gap_open_score,
                                                                gap_extend_score, width));
                     });
}

QV_NAMESPACE_END
