// Inputs and scorers of the bulk comparisons: scorer ids and their
// resolution, byte snapshots of the input collections that worker threads
// read without the interpreter lock, and matrix results handed to NumPy.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <vector>

#include "cdist_runtime/scorer_id.hpp"
#include "core/config.hpp"
#include "module/gil.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Ids 0 to 11; the sets are tested by mask, so no shift ever sees a negative
// or large id.
inline bool is_known_scorer(int32_t id) { return uint32_t(id) < uint32_t(scorer_id::kCount); }
inline bool is_integer_scorer(int32_t id) {
    return is_known_scorer(id) && ((scorer_id::kIntegerMask >> unsigned(id)) & 1u);
}
inline bool is_float_scorer(int32_t id) {
    return is_known_scorer(id) && ((scorer_id::kFloatMask >> unsigned(id)) & 1u);
}
inline bool is_hamming_scorer(int32_t id) {
    return uint32_t(id) - uint32_t(scorer_id::hamming) <= 1u;
}

// The id that `scorer` names: an int (bool and integer enumerations too)
// converted to int32, where a value out of range raises RuntimeError
// "std::bad_cast"; any other object looked up by identity in the scorer
// registry, a miss raising ValueError `unknown_message`.
int32_t resolve_scorer(nb::handle scorer, const char *unknown_message);

// A collection of byte-compatible inputs (bytes, or str stored one byte per
// character) as a call-owned tuple with the byte span of every item.  The
// spans stay valid while `holder` is held, and may be read by any thread
// without the interpreter lock; `holder` and `items` only with it.
struct InputSnapshot {
    Safe<> holder;  // the tuple of the items (whose release can run Python code)
    std::vector<const uint8_t *> data;
    std::vector<uint64_t> lengths;

    size_t size() const { return lengths.size(); }
    // Item i, borrowed from the tuple (with the interpreter lock).
    PyObject *item(size_t i) const { return PyTuple_GET_ITEM(holder.ptr(), Py_ssize_t(i)); }
};

// Fills `out` from `inputs`.  False when `inputs` is not iterable or an item
// is not byte-compatible (no Python error is left pending then); an error
// raised while iterating propagates.  An exact list or tuple is read without
// running Python code.
bool snapshot(nb::handle inputs, InputSnapshot &out);

// n_q x n_t cells, C order, owned by a capsule until a NumPy array takes
// them over; zero-filled only when asked (the matrices whose every cell a
// call writes skip the fill).  The product is checked: more than the largest
// vector (2^60 - 1 cells of 8 bytes) raises ValueError like an oversized
// container.
template <class T>
struct MatrixBuffer {
    T *cells = nullptr;  // null when there are no cells
    uint64_t count = 0;
    nb::capsule owner;
    uint64_t rows = 0, cols = 0;
    T *data() const { return cells; }
    uint64_t size() const { return count; }
};

MatrixBuffer<int64_t> allocate_int_matrix(uint64_t rows, uint64_t cols, bool zero_fill = true);
MatrixBuffer<double> allocate_float_matrix(uint64_t rows, uint64_t cols, bool zero_fill = true);

// The two-dimensional NumPy array over the buffer, its owner the capsule.
nb::object matrix_to_numpy(const MatrixBuffer<int64_t> &m);
nb::object matrix_to_numpy(const MatrixBuffer<double> &m);

QV_NAMESPACE_END
