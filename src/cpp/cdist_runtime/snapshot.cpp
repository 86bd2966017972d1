// Scorer resolution, input snapshots and matrix results of the bulk
// comparisons.
#include "cdist_runtime/snapshot.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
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
        // A generator's own code runs here, and freeing one left unfinished
        // (an error) runs its clean-up code.
        Safe<> iterator = nb::steal(py::iter(obj));
        if (!iterator.is_valid()) {
            // Not iterable: the caller's own NotImplementedError takes over.
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                py::clear_error();
                return false;
            }
            throw nb::python_error();
        }
        tuple = py::tuple(iterator.ptr());
        iterator.reset();
    }
    if (!tuple) throw nb::python_error();
    out.holder = nb::steal(tuple);
    const size_t n = size_t(PyTuple_GET_SIZE(tuple));
    // Filled once (no zero fill first): a million targets are read on the
    // calling thread before any worker starts.
    out.data.clear();
    out.lengths.clear();
    out.data.reserve(n);
    out.lengths.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject *item = PyTuple_GET_ITEM(tuple, Py_ssize_t(i));
        const uint8_t kind = byte_kind(item);
        if (!kind) return false;
        const ByteView v = byte_view(item, kind);
        out.data.push_back(v.data);
        out.lengths.push_back(uint64_t(v.length));
    }
    return true;
}

namespace {

void free_cells(void *p) noexcept { std::free(p); }

// Matrices from this size on take transparent huge pages where the system
// grants them on request: the rows then fault in a few hundred pages
// instead of one per 4 KiB, which costs more than the rows themselves on
// short strings.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = 4 * kHugePage;

void *allocate_cells(size_t bytes, bool zero_fill) {
    void *p = nullptr;
    if (bytes >= kHugeFrom && bytes <= std::numeric_limits<size_t>::max() - kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
        if (p) madvise(p, rounded, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#endif
    } else if (bytes < kHugeFrom) {
        p = std::malloc(bytes);
    }
    if (!p) throw std::bad_alloc();
    if (zero_fill) std::memset(p, 0, bytes);
    return p;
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
    // 2^60 - 1 cells of 8 bytes fit in size_t.
    void *p = allocate_cells(size_t(cells) * sizeof(T), zero_fill);
    try {
        m.owner = nb::capsule(p, &free_cells);
    } catch (...) {
        std::free(p);
        throw;
    }
    m.cells = static_cast<T *>(p);
    return m;
}

template <class T>
nb::object to_numpy_2d(const MatrixBuffer<T> &m) {
    // NumPy needs a valid address even for an empty array.
    static T empty_slot{};
    T *data = m.count == 0 ? &empty_slot : m.cells;
    return numpy_array(data, {size_t(m.rows), size_t(m.cols)}, m.owner);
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
