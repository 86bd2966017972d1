// Runtime helpers shared by every binding function.
#include "module/runtime.hpp"

#include <atomic>
#include <limits>
#include <memory>
#include <typeinfo>

#include "module/gil.hpp"

QV_NAMESPACE_BEGIN

namespace {

[[noreturn]] void raise(PyObject *type, const char *message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

}  // namespace

void raise_value_error(const char *message) { raise(PyExc_ValueError, message); }

void raise_overflow_error(const char *message) { raise(PyExc_OverflowError, message); }

void raise_type_error(const char *message) { raise(PyExc_TypeError, message); }

void raise_not_implemented_error(const char *message) {
    raise(PyExc_NotImplementedError, message);
}

int64_t object_to_int64(nb::handle value) {
    PyObject *obj = value.ptr();
    if (PyFloat_Check(obj))
        throw std::bad_cast();
    PyObject *as_int = nullptr;
    if (PyLong_CheckExact(obj)) {
        as_int = Py_NewRef(obj);
    } else {
        as_int = py::to_int(obj);
        if (!as_int) {
            PyErr_Clear();
            throw std::bad_cast();
        }
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(as_int, &overflow);
    let_go(as_int);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        throw std::bad_cast();
    }
    return static_cast<int64_t>(v);
}

uint64_t cutoff_from_object(nb::handle value) {
    if (value.is_none())
        return std::numeric_limits<uint64_t>::max();
    int64_t c = object_to_int64(value);
    return c < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(c);
}

std::pair<int64_t, int64_t> resolve_gap_scores(int64_t gap_score,
                                               nb::handle gap_open_score,
                                               nb::handle gap_extend_score) {
    int64_t open = gap_open_score.is_none() ? gap_score : object_to_int64(gap_open_score);
    int64_t extend = gap_extend_score.is_none() ? open : object_to_int64(gap_extend_score);
    return {open, extend};
}

void import_numpy_for_results() {
    static std::atomic<bool> imported{false};
    if (imported.load(std::memory_order_acquire)) return;
    PyObject *numpy = py::import("numpy");
    if (!numpy) throw nb::python_error();
    let_go(numpy);
    imported.store(true, std::memory_order_release);
}

namespace {
template <class T, class Array>
Array vector_to_numpy(std::vector<T> &&values) {
    import_numpy_for_results();
    auto owned = std::make_unique<std::vector<T>>(std::move(values));
    // NumPy needs a valid address even for an empty array.
    static T empty_slot{};
    T *data = owned->empty() ? &empty_slot : owned->data();
    size_t n = owned->size();
    nb::capsule owner(owned.get(), &free_vector_capsule<T>);
    owned.release();
    return Array(data, {n}, owner);
}
}  // namespace

Int64Array to_numpy(std::vector<int64_t> &&values) {
    return vector_to_numpy<int64_t, Int64Array>(std::move(values));
}

Float64Array to_numpy(std::vector<double> &&values) {
    return vector_to_numpy<double, Float64Array>(std::move(values));
}

Safe<nb::tuple> snapshot_targets(nb::handle targets) {
    PyObject *obj = targets.ptr();
    if (PyTuple_CheckExact(obj))
        return nb::borrow<nb::tuple>(obj);
    // Only a non-iterable gets the message; an error raised while iterating
    // reaches the caller unchanged.
    const Safe<> iterator = nb::steal(py::iter(obj));
    if (!iterator.is_valid()) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            raise_type_error("targets must be a sequence of target sequences");
        }
        throw nb::python_error();
    }
    // An exact list converts without running Python code; anything else is
    // read once through its iterator.
    PyObject *t = PyList_CheckExact(obj) ? PyList_AsTuple(obj) : py::tuple(iterator.ptr());
    if (!t)
        throw nb::python_error();
    return nb::steal<nb::tuple>(t);
}

QV_NAMESPACE_END
