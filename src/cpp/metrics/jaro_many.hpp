// Jaro and Jaro-Winkler of one query against many targets: the vector road
// (all inputs byte-compatible and at most 256 long, the build's multi-target
// kernel) and the per-target road (the single-pair road for each target).
// `targets` is the call's snapshot of the targets.  Every caller of the
// vector road has run the processor check.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

struct JaroWinklerParams {
    uint64_t prefix_cap = 4;
    double prefix_weight = 0.1;
    double prefix_threshold = 0.7;
};

// Jaro values, or an empty vector when the road declines (or there are no
// targets).  Declining raises nothing.
std::vector<double> jaro_similarities_simd(nb::handle query, const nb::tuple &targets);
// Jaro-Winkler values with the boost fused: p x weight rounded, then one
// rounding for (p x weight) x (1 - sim) + sim.  Empty when declined.
std::vector<double> jaro_winkler_similarities_simd(nb::handle query, const nb::tuple &targets,
                                                   const JaroWinklerParams &params);

// The values of jaro_similarity / jaro_winkler_similarity for each target.
std::vector<double> jaro_similarities_per_target(nb::handle query, const nb::tuple &targets);
std::vector<double> jaro_winkler_similarities_per_target(nb::handle query,
                                                         const nb::tuple &targets,
                                                         const JaroWinklerParams &params);

// The values of jaro_similarities / jaro_winkler_similarities: the vector
// road, or the per-target road where it declines.
std::vector<double> jaro_scores(nb::handle query, const nb::tuple &targets);
std::vector<double> jaro_winkler_scores(nb::handle query, const nb::tuple &targets,
                                        const JaroWinklerParams &params);

QV_NAMESPACE_END
