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
            py::clear_error();
            throw std::bad_cast();
        }
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(as_int, &overflow);
    let_go(as_int);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        py::clear_error();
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

namespace {
// numpy.asarray, from the first result on (kept for the process's life).
std::atomic<PyObject *> asarray{nullptr};

PyObject *numpy_asarray() {
    if (PyObject *f = asarray.load(std::memory_order_acquire)) return f;
    PyObject *numpy = py::import("numpy");
    if (!numpy) throw nb::python_error();
    PyObject *f = py::attr(numpy, "asarray");
    let_go(numpy);
    if (!f) throw nb::python_error();
    // Another thread may have got there while this one ran Python code.
    PyObject *expected = nullptr;
    if (!asarray.compare_exchange_strong(expected, f)) {
        let_go(f);
        return expected;
    }
    return f;
}

template <class T, class Array>
Array vector_to_numpy(std::vector<T> &&values) {
    auto owned = std::make_unique<std::vector<T>>(std::move(values));
    // NumPy needs a valid address even for an empty array.
    static T empty_slot{};
    T *data = owned->empty() ? &empty_slot : owned->data();
    size_t n = owned->size();
    nb::capsule owner(owned.get(), &free_vector_capsule<T>);
    owned.release();
    return Array(numpy_array(data, {n}, owner).release(), nb::detail::steal_t{});
}
}  // namespace

template <class T>
nb::object numpy_array(T *data, std::initializer_list<size_t> shape, nb::handle owner) {
    PyObject *f = numpy_asarray();
    // The memoryview takes no Python code to make; its buffer is the
    // binding layer's array object, which holds `owner`.
    nb::object view = nb::cast(nb::ndarray<nb::memview, T, nb::c_contig>(data, shape, owner));
    PyObject *array = py::call(f, nb::make_tuple(view).ptr(), nullptr);
    if (!array) throw nb::python_error();
    return nb::steal(array);
}

template nb::object numpy_array(int64_t *, std::initializer_list<size_t>, nb::handle);
template nb::object numpy_array(double *, std::initializer_list<size_t>, nb::handle);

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
            py::clear_error();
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
