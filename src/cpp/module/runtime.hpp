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

// Results only: built from a dense buffer, so always C-contiguous.  No
// order constraint in the type keeps it out of the rendered signatures.
using Int64Array = nb::ndarray<nb::numpy, int64_t, nb::ndim<1>>;
using Float64Array = nb::ndarray<nb::numpy, double, nb::ndim<1>>;

template <class T>
void free_vector_capsule(void *p) noexcept {
    delete static_cast<std::vector<T> *>(p);
}

// Hands the vector's buffer to NumPy without copying; the array owns it.
// Imports NumPy, once, before a result array is made.  The binding layer
// would import it while converting the first result, where a daemon thread
// that the finalizing interpreter ends inside the import's Python code
// aborts the process; here the thread parks (module/gil.hpp).
void import_numpy_for_results();

Int64Array to_numpy(std::vector<int64_t> &&values);
Float64Array to_numpy(std::vector<double> &&values);

// A call-owned tuple of the targets, taken before any Python code can run.
// Its items may be an iterator's fresh objects, so it is let go through
// let_go: hold it as it comes (not as a plain nb::tuple).
Safe<nb::tuple> snapshot_targets(nb::handle targets);

QV_NAMESPACE_END
