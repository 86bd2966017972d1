// Scorer resolution, input snapshots and matrix results of the bulk
// comparisons.
#include "cdist_runtime/snapshot.hpp"

#include <limits>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "intake/byte_view.hpp"
#include "module/runtime.hpp"
#include "module/scorer_registry.hpp"

QV_NAMESPACE_BEGIN

int32_t resolve_scorer(nb::handle scorer, const char *unknown_message) {
    PyObject *obj = scorer.ptr();
    if (PyLong_Check(obj)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (v == -1 && PyErr_Occurred()) throw nb::python_error();
        if (overflow != 0 || v < std::numeric_limits<int32_t>::min() ||
            v > std::numeric_limits<int32_t>::max())
            throw std::bad_cast();
        return int32_t(v);
    }
    if (std::optional<int32_t> id = find_scorer(obj)) return *id;
    raise_value_error(unknown_message);
}

bool snapshot(nb::handle inputs, InputSnapshot &out) {
    PyObject *obj = inputs.ptr();
    PyObject *tuple = nullptr;
    if (PyTuple_CheckExact(obj)) {
        tuple = Py_NewRef(obj);
    } else if (PyList_CheckExact(obj)) {
        tuple = PyList_AsTuple(obj);
    } else {
        nb::object iterator = nb::steal(PyObject_GetIter(obj));
        if (!iterator.is_valid()) {
            // Not iterable: the caller's own NotImplementedError takes over.
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                return false;
            }
            throw nb::python_error();
        }
        tuple = PySequence_Tuple(iterator.ptr());
    }
    if (!tuple) throw nb::python_error();
    out.holder = nb::steal(tuple);
    const size_t n = size_t(PyTuple_GET_SIZE(tuple));
    out.items.resize(n);
    out.data.resize(n);
    out.lengths.resize(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject *item = PyTuple_GET_ITEM(tuple, Py_ssize_t(i));
        const uint8_t kind = byte_kind(item);
        if (!kind) return false;
        const ByteView v = byte_view(item, kind);
        out.items[i] = item;
        out.data[i] = v.data;
        out.lengths[i] = uint64_t(v.length);
    }
    return true;
}

namespace {

template <class T>
void free_cells(void *p) noexcept {
    delete[] static_cast<T *>(p);
}

template <class T>
MatrixBuffer<T> allocate_matrix(uint64_t rows, uint64_t cols, bool zero_fill) {
    uint64_t cells = 0;
    constexpr uint64_t largest = (uint64_t(1) << 60) - 1;
    if (__builtin_mul_overflow(rows, cols, &cells) || cells > largest)
        throw std::length_error("cannot create std::vector larger than max_size()");
    MatrixBuffer<T> m;
    m.rows = rows;
    m.cols = cols;
    m.count = cells;
    if (cells == 0) return m;
    // new T[] leaves the cells uninitialised; new T[]() zero-fills them.
    std::unique_ptr<T[]> owned(zero_fill ? new T[size_t(cells)]() : new T[size_t(cells)]);
    m.owner = nb::capsule(owned.get(), &free_cells<T>);
    m.cells = owned.release();
    return m;
}

template <class T>
nb::object to_numpy_2d(const MatrixBuffer<T> &m) {
    // NumPy needs a valid address even for an empty array.
    static T empty_slot{};
    T *data = m.count == 0 ? &empty_slot : m.cells;
    nb::ndarray<nb::numpy, T, nb::ndim<2>, nb::c_contig> array(
        data, {size_t(m.rows), size_t(m.cols)}, m.owner);
    return nb::cast(std::move(array));
}

}  // namespace

MatrixBuffer<int64_t> allocate_int_matrix(uint64_t rows, uint64_t cols, bool zero_fill) {
    return allocate_matrix<int64_t>(rows, cols, zero_fill);
}
MatrixBuffer<double> allocate_float_matrix(uint64_t rows, uint64_t cols, bool zero_fill) {
    return allocate_matrix<double>(rows, cols, zero_fill);
}

nb::object matrix_to_numpy(const MatrixBuffer<int64_t> &m) { return to_numpy_2d(m); }
nb::object matrix_to_numpy(const MatrixBuffer<double> &m) { return to_numpy_2d(m); }

QV_NAMESPACE_END
