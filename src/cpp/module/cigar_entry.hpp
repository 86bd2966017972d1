// Entry steps of the CIGAR-text and CIGAR-digest functions: the alignment
// argument list and its conversions (traceback/alignment_entry.hpp), then
// the router, whose text becomes a str or, for the digest functions, an
// unsigned int.  The processor check is the router's: each of its routes
// calls route_inputs() first, so the check still comes after every
// conversion and before any input is read.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>

#include "core/config.hpp"
#include "module/runtime.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/cigar_digest.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// (query, target, match, mismatch, gap_open, gap_extend, width); width 0 is
// automatic.  The inputs are the caller's objects, borrowed and unread.
using CigarRouter = std::string (*)(nb::handle, nb::handle, int64_t, int64_t, int64_t, int64_t,
                                    uint32_t);

// What every route of a router does before its work: the processor check,
// then the one snapshot of the inputs that the route's builders read.
inline PairSnapshot route_inputs(nb::handle query, nb::handle target) {
    backend_available();
    return snapshot_pair(query, target);
}

// A function returning the router's CIGAR text as a str.
template <CigarRouter route>
void bind_cigar_text(nb::module_ &m, const char *name) {
    def_route_row<route, EntryCheck::by_route>(m, name);
}

// A function returning the digest of the router's CIGAR text, in [0, 2^64).
template <CigarRouter route>
void bind_cigar_digest(nb::module_ &m, const char *name) {
    def_alignment_row<EntryCheck::by_route>(
        m, name, [](nb::handle query, nb::handle target, const AlignmentArgs &a) {
            return cigar_digest(
                route(query, target, a.match, a.mismatch, a.gap_open, a.gap_extend, a.width));
        });
}

QV_NAMESPACE_END
