// Unrestricted Damerau-Levenshtein distances of one query against many
// targets, as native operations for the top-k functions and the bulk
// comparisons.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// `targets` is the call's snapshot of the targets; each pair is classified
// (and off the byte road encoded) on its own.
std::vector<int64_t> true_damerau_scores(nb::handle query, const nb::tuple &targets);

// Each distance normalized by the longer of its pair's two symbol counts.
std::vector<double> true_damerau_normalized_scores(nb::handle query, const nb::tuple &targets);

QV_NAMESPACE_END
