// Runtime helpers shared by every binding function: error raisers, the
// processor check, argument conversions and NumPy output.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "module/gil.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Each sets the Python exception and throws the binding layer's error
// object, which carries it back to the caller.
[[noreturn]] void raise_value_error(const char *message);
[[noreturn]] void raise_overflow_error(const char *message);
[[noreturn]] void raise_type_error(const char *message);
[[noreturn]] void raise_not_implemented_error(const char *message);

// The processor check of this build: returns when the vector instructions of
// the build are usable, otherwise raises RuntimeError.  Defined by the tier's
// entry file.
void backend_available();

// The same test without raising: true when the vector instructions of the
// build are usable.  Defined by the tier's entry file.
bool backend_usable() noexcept;

// Integer conversion of an object-typed argument: an exact int directly,
// anything but a float through Python's int(); the result must fit in 64
// signed bits.  Failure throws std::bad_cast (RuntimeError "std::bad_cast").
int64_t object_to_int64(nb::handle value);

// None, or any negative value, means "no cutoff" (all ones).
uint64_t cutoff_from_object(nb::handle value);

// (open, extend) from gap_score and the optional affine arguments.
std::pair<int64_t, int64_t> resolve_gap_scores(int64_t gap_score,
                                               nb::handle gap_open_score,
                                               nb::handle gap_extend_score);

namespace detail {
inline bool any_object(PyObject *) { return true; }
}  // namespace detail

// Result arrays (NumPy, one dimension, over a dense buffer), named in the
// rendered signatures as the binding layer names its own arrays.
class Int64Array : public nb::object {
    NB_OBJECT_DEFAULT(Int64Array, nb::object, "numpy.ndarray[dtype=int64, shape=(*)]",
                      detail::any_object)
};
class Float64Array : public nb::object {
    NB_OBJECT_DEFAULT(Float64Array, nb::object, "numpy.ndarray[dtype=float64, shape=(*)]",
                      detail::any_object)
};

template <class T>
void free_vector_capsule(void *p) noexcept {
    delete static_cast<std::vector<T> *>(p);
}

// A NumPy array over `data`, of `shape` (C order), kept alive by `owner`:
// numpy.asarray of a memoryview over the buffer.  NumPy is imported once,
// at the first result, and asarray is called as Python code (module/gil.hpp)
// rather than by the binding layer, whose conversion imports NumPy again at
// every result inside a frame that a daemon thread ended at interpreter
// exit cannot leave.
template <class T>
nb::object numpy_array(T *data, std::initializer_list<size_t> shape, nb::handle owner);

// Hands the vector's buffer to NumPy without copying; the array owns it.
Int64Array to_numpy(std::vector<int64_t> &&values);
Float64Array to_numpy(std::vector<double> &&values);

// A call-owned tuple of the targets, taken before any Python code can run.
// Its items may be an iterator's fresh objects, so it is let go through
// let_go: hold it as it comes (not as a plain nb::tuple).
Safe<nb::tuple> snapshot_targets(nb::handle targets);

QV_NAMESPACE_END
