// The entry block shared by every Python function that aligns one query
// with one target and reports a path or a CIGAR: the argument list (query,
// target; keyword-only match_score 2, mismatch_score -1, gap_score -1,
// gap_open_score None, gap_extend_score None, width None), the conversions
// in their documented order, the processor check and a snapshot of object
// inputs.
//
// Errors come in this order: the binding layer's TypeError for arguments
// that match no signature (a float or an unconvertible match_score,
// mismatch_score or gap_score); RuntimeError "std::bad_cast" for a width or
// gap object that does not convert; the processor check's RuntimeError;
// then, from the snapshot, the bytes/str TypeError and the TypeError of a
// non-iterable input.  Only then does a route read the sequences.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>

#include "core/config.hpp"
#include "module/arg_blocks.hpp"
#include "module/gil.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The converted scoring arguments.  Linear exactly when the resolved
// gap_open equals gap_extend; the linear gap score is then gap_open.
struct AlignmentArgs {
    int64_t match = 2;
    int64_t mismatch = -1;
    int64_t gap_open = -1;
    int64_t gap_extend = -1;
    uint32_t width = 0;  // 0: automatic

    bool linear() const { return gap_open == gap_extend; }
};

// width (None gives 0, else an unsigned 32-bit value), then the gap scores;
// either failing throws std::bad_cast, or raises an already pending Python
// error.  No processor check.
AlignmentArgs convert_alignment_args(int64_t match_score, int64_t mismatch_score,
                                     int64_t gap_score, nb::handle gap_open_score,
                                     nb::handle gap_extend_score, nb::handle width);

// The pair as every builder of the call reads it.  Two bytes or two str
// are kept as they are (immutable); bytes against str raises TypeError
// "bytes and str inputs cannot be aligned directly against each other";
// any other pair is read as objects, each side taken once into a tuple the
// call owns (a tuple is kept), so an iterator is not used up by the first
// builder and a list changed by an element's __hash__ or __eq__ cannot be
// read past its end.  A side that cannot be iterated raises TypeError
// "query must be bytes, str, or a sequence of immutable hashable objects"
// ("target ..." for the target).
// The tuples may hold an iterator's fresh objects: they are let go
// through let_go.
struct PairSnapshot {
    Safe<> query;
    Safe<> target;
};
PairSnapshot snapshot_pair(nb::handle query, nb::handle target);

// When the processor check runs: at entry (the path, path-information,
// preparing and checkpointed functions), or left to the route, whose
// function then receives the caller's objects unread and calls
// backend_available() and snapshot_pair() itself, in that order.
enum class EntryCheck { at_entry, by_route };

// Registers name on m with the alignment argument list; fn(query, target,
// args) runs after the entry steps and its result goes back to Python (a
// record by value is moved into a new object of its class).  With
// EntryCheck::at_entry, query and target are the snapshot.
template <EntryCheck check = EntryCheck::at_entry, class F>
void def_alignment_row(nb::module_ &m, const char *name, F fn) {
    def_row<Args::A>(
        m, name,
        [fn](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
             int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
             nb::object width) {
            const AlignmentArgs args =
                convert_alignment_args(match_score, mismatch_score, gap_score, gap_open_score,
                                       gap_extend_score, width);
            if constexpr (check == EntryCheck::at_entry) {
                backend_available();
                const PairSnapshot pair = snapshot_pair(query, target);
                return fn(nb::handle(pair.query), nb::handle(pair.target), args);
            } else {
                return fn(nb::handle(query), nb::handle(target), args);
            }
        });
}

// The same for a route of the whole argument set: the result is
// route(query, target, match, mismatch, gap_open, gap_extend, width), with
// width 0 for automatic.
template <auto route, EntryCheck check = EntryCheck::at_entry>
void def_route_row(nb::module_ &m, const char *name) {
    def_alignment_row<check>(
        m, name, [](nb::handle query, nb::handle target, const AlignmentArgs &a) {
            return route(query, target, a.match, a.mismatch, a.gap_open, a.gap_extend, a.width);
        });
}

QV_NAMESPACE_END
