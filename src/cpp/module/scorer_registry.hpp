// The process-wide map from a Python function object to its scorer id, used
// by the bulk comparisons to accept a scoring function itself as `scorer`.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Keys are compared by identity only; nothing of the object is read.  Each
// key is held by a strong reference that is never given up, so an address
// in the map always belongs to the object that was registered: a freed
// function's address, reused by a new object, can never resolve to a scorer.
// Entries are never removed; storing again replaces the id.  Every access
// needs the interpreter lock.
class ScorerRegistry {
public:
    ScorerRegistry() = default;
    ScorerRegistry(const ScorerRegistry &) = delete;
    ScorerRegistry &operator=(const ScorerRegistry &) = delete;

    // Inserts or replaces.  Allocation failure throws before anything
    // changes.
    void store(PyObject *key, int32_t scorer_id);
    std::optional<int32_t> find(PyObject *key) const;
    // Every entry, for inspection; each key as a new reference.
    std::vector<std::pair<nb::object, int32_t>> entries() const;

private:
    // The destructor runs at process exit, possibly after the interpreter is
    // gone, so the held references are deliberately not released.
    std::unordered_map<PyObject *, int32_t> ids_;
};

// The registry of this module, created on first use.
ScorerRegistry &scorer_registry();

// Scorer id of fn, if fn itself was registered.
std::optional<int32_t> find_scorer(PyObject *fn);

// Stores id for the module attribute called name.
void register_builtin_scorer(nb::module_ &m, const char *name, int32_t id);

// Enters the built-in scorers whose functions the module has.
void register_builtin_scorers(nb::module_ &m);

// Python function `_register_scorer(fn, scorer_id)`.
void bind_register_scorer(nb::module_ &m);

QV_NAMESPACE_END
