// Hamming distances of one query against many targets, as native operations
// for the top-k functions and the bulk comparisons.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// `targets` is the call's snapshot of the targets.  Unequal lengths raise
// ValueError: with the target's index while every target so far has been
// byte-compatible, with the query/target lengths once the per-pair road has
// taken over.
std::vector<int64_t> hamming_scores(nb::handle query, const nb::tuple &targets);

// Each distance normalized by the number of query symbols of its pair.
std::vector<double> hamming_normalized_scores(nb::handle query, const nb::tuple &targets);

QV_NAMESPACE_END
