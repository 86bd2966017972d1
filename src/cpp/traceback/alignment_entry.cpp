// Conversions and the input snapshot of the alignment entry block.
#include "traceback/alignment_entry.hpp"

#include <string>
#include <tuple>

#include "intake/encode.hpp"

QV_NAMESPACE_BEGIN

namespace {

// A call-owned tuple of the side's elements, read once.
Safe<> side_tuple(PyObject *side, const char *name) {
    if (PyTuple_CheckExact(side))
        return nb::borrow(side);
    const std::string message =
        std::string(name) + " must be bytes, str, or a sequence of immutable hashable objects";
    PyObject *fast = py::fast(side, message.c_str());
    if (!fast)
        throw nb::python_error();
    Safe<> owner = nb::steal(fast);
    if (PyTuple_CheckExact(fast))
        return owner;
    // PySequence_Fast gave a list: a new one for an iterable, the caller's
    // own for a list, which must not be shared with its owner.
    PyObject *tuple = PyList_AsTuple(fast);
    if (!tuple)
        throw nb::python_error();
    return nb::steal(tuple);
}

}  // namespace

AlignmentArgs convert_alignment_args(int64_t match_score, int64_t mismatch_score,
                                     int64_t gap_score, nb::handle gap_open_score,
                                     nb::handle gap_extend_score, nb::handle width) {
    AlignmentArgs args;
    args.match = match_score;
    args.mismatch = mismatch_score;
    args.width = width_from_object(width);
    std::tie(args.gap_open, args.gap_extend) =
        resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    return args;
}

PairSnapshot snapshot_pair(nb::handle query, nb::handle target) {
    if (classify_pair(query.ptr(), target.ptr()) != InputKind::Objects)
        return PairSnapshot{nb::borrow(query), nb::borrow(target)};
    Safe<> q = side_tuple(query.ptr(), "query");
    Safe<> t = side_tuple(target.ptr(), "target");
    return PairSnapshot{std::move(q), std::move(t)};
}

QV_NAMESPACE_END
