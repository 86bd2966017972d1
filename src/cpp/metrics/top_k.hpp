// The best k targets of one query as a Python list of (target, score, index)
// tuples.  Every top-k function of the module ends here.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "metrics/heap_select.hpp"
#include "module/arg_blocks.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

namespace detail {

inline PyObject *score_object(int64_t v) { return PyLong_FromLongLong(v); }
inline PyObject *score_object(double v) { return PyFloat_FromDouble(v); }

// Appends (target, score, index); the tuple holds a new reference to the
// caller's very target object.
template <class T>
void append_top_k_entry(nb::list &out, PyObject *target, T score, uint64_t index) {
    nb::object s = nb::steal(score_object(score));
    nb::object i = nb::steal(PyLong_FromUnsignedLongLong(index));
    if (!s || !i) throw nb::python_error();
    nb::object entry = nb::steal(PyTuple_Pack(3, target, s.ptr(), i.ptr()));
    if (!entry || PyList_Append(out.ptr(), entry.ptr()) != 0) throw nb::python_error();
}

template <class T>
nb::list select_top_k_impl(PyObject *const *targets, const std::vector<T> &scores, uint64_t k,
                           bool keep_largest) {
    nb::list out;
    const size_t n = scores.size();
    if (k == 0 || n == 0) return out;
    if (k >= n) {
        for (size_t i = 0; i < n; ++i)
            append_top_k_entry(out, targets[i], scores[i], uint64_t(i));
        return out;
    }
    for (const ScoredIndex<T> &e : heap_select(scores.data(), n, size_t(k), keep_largest))
        append_top_k_entry(out, targets[e.index], e.score, e.index);
    return out;
}

}  // namespace detail

// `targets` holds at least scores.size() borrowed objects that the caller
// keeps alive (the items of its snapshot of the targets); score i belongs to
// targets[i].  With k >= n the list is every target in index order,
// otherwise the selecting heap's array order, worst kept entry first.
inline nb::list select_top_k(PyObject *const *targets, const std::vector<int64_t> &scores,
                             uint64_t k, bool keep_largest) {
    return detail::select_top_k_impl(targets, scores, k, keep_largest);
}

inline nb::list select_top_k(PyObject *const *targets, const std::vector<double> &scores,
                             uint64_t k, bool keep_largest) {
    return detail::select_top_k_impl(targets, scores, k, keep_largest);
}

// The same over a snapshot tuple of the targets.
template <class T>
nb::list select_top_k(const nb::tuple &targets, const std::vector<T> &scores, uint64_t k,
                      bool keep_largest) {
    return select_top_k(PySequence_Fast_ITEMS(targets.ptr()), scores, k, keep_largest);
}

// Registers a function of the (query, targets, k = 5) form that scores the
// snapshot of `targets` with `scores` and keeps the k best.  With
// check_processor (scores from a multi-target kernel) the processor check
// runs after the snapshot, so a bad `targets` raises its TypeError first.
template <class Scores>
void def_top_k(nb::module_ &m, const char *name, Scores scores, bool keep_largest,
               bool check_processor = false) {
    def_row<Args::K>(m, name,
                     [scores, keep_largest, check_processor](nb::object query, nb::object targets,
                                                             uint64_t k) -> nb::list {
                         const Safe<nb::tuple> items = snapshot_targets(targets);
                         if (check_processor) backend_available();
                         return select_top_k(items, scores(query, items), k, keep_largest);
                     });
}

// Registers a function of the (query, targets) form returning the scores of
// the snapshot of `targets` as a NumPy array; with check_processor the
// processor check runs first.
template <class Scores>
void def_scores(nb::module_ &m, const char *name, Scores scores, bool check_processor = false) {
    def_row<Args::MStar>(m, name, [scores, check_processor](nb::object query, nb::object targets) {
        if (check_processor) backend_available();
        const Safe<nb::tuple> items = snapshot_targets(targets);
        return to_numpy(scores(query, items));
    });
}

// The same with a score_cutoff argument: the cutoff is converted, then the
// processor check runs, then the snapshot is taken.
template <auto scores>
void def_cutoff_scores(nb::module_ &m, const char *name) {
    def_row<Args::CStar>(
        m, name, [](nb::object query, nb::object targets, nb::object score_cutoff) {
            uint64_t cutoff = cutoff_from_object(score_cutoff);
            backend_available();
            const Safe<nb::tuple> items = snapshot_targets(targets);
            return to_numpy(scores(query, items, cutoff));
        });
}

// Registers a function of the (query, target) form returning
// value(pair(query, target)): pair reads the two inputs into a distance
// record, value turns it into the distance or the similarity.
template <auto pair, auto value>
void def_pair_value(nb::module_ &m, const char *name) {
    def_row<Args::M>(m, name, [](nb::object query, nb::object target) {
        return value(pair(query, target));
    });
}

// The distance of a record, as the functions return it.
template <class Record>
int64_t distance_of(const Record &r) {
    return int64_t(r.distance);
}

QV_NAMESPACE_END
