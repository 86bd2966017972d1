// Native one-query-many-targets operations behind the `_scores` functions,
// for the top-k functions and `extract`.  `targets` is snapshotted into a
// call-owned tuple before any Python code runs.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

std::vector<int64_t> indel_scores(nb::handle query, nb::handle targets);
std::vector<double> indel_normalized_scores(nb::handle query, nb::handle targets);

QV_NAMESPACE_END
