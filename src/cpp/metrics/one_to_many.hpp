// Scores of one query against many targets as native operations, for the
// top-k functions and the bulk comparisons.  `targets` is always the call's
// snapshot of the targets; score i belongs to item i.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

using DistanceScores = std::vector<int64_t> (*)(nb::handle query, const nb::tuple &targets);
using SimilarityScores = std::vector<double> (*)(nb::handle query, const nb::tuple &targets);

// Unequal lengths raise ValueError: with the target's index while every
// target so far has been byte-compatible, with the query/target lengths once
// the per-pair road has taken over.  The similarities normalize each
// distance by the number of query symbols of its pair.
std::vector<int64_t> hamming_scores(nb::handle query, const nb::tuple &targets);
std::vector<double> hamming_normalized_scores(nb::handle query, const nb::tuple &targets);

// Levenshtein and restricted Damerau-Levenshtein: the build's multi-target
// kernel when the query (1 to 256 bytes) and every target are
// byte-compatible, otherwise the single-pair road per target.
// `cutoff` is a distance (all ones for none); the similarities normalize by
// the longer of the pair's two lengths.  The caller runs the processor check.
std::vector<int64_t> levenshtein_scores(nb::handle query, const nb::tuple &targets,
                                        uint64_t cutoff);
std::vector<double> levenshtein_normalized_scores(nb::handle query, const nb::tuple &targets,
                                                  uint64_t cutoff);
std::vector<int64_t> damerau_levenshtein_scores(nb::handle query, const nb::tuple &targets);
std::vector<double> damerau_levenshtein_normalized_scores(nb::handle query,
                                                          const nb::tuple &targets);

// Each pair is classified, and off the byte road encoded, on its own; the
// similarities normalize by the longer of the pair's two symbol counts.
std::vector<int64_t> true_damerau_scores(nb::handle query, const nb::tuple &targets);
std::vector<double> true_damerau_normalized_scores(nb::handle query, const nb::tuple &targets);

// Indel: the roads of the Levenshtein functions, without a cutoff and
// without the processor check (a processor that fails it takes the
// per-target road); the similarities normalize by the sum of the pair's two
// symbol counts.
std::vector<int64_t> indel_scores(nb::handle query, const nb::tuple &targets);
std::vector<double> indel_normalized_scores(nb::handle query, const nb::tuple &targets);

QV_NAMESPACE_END
