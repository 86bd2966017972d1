// Rows of the all-pairs comparisons: one byte query against a run of byte
// targets under one scorer id.  Rows create no Python object and take no
// lock, so worker threads run them with the interpreter lock released.
// Every length is at most 256 (the front ends check it before any row).
#pragma once

#include <cstdint>
#include <vector>

#include "cdist_runtime/workers.hpp"
#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Targets handed to one kernel call at most; rows check their guard before
// each call.
inline constexpr uint64_t kRowChunk = 1024;

// Jaro-Winkler parameters of a call (id 7).
struct PrefixParams {
    double weight = 0.1;
    double threshold = 0.7;
    uint64_t cap = 4;
};

// Per-worker buffers, reused across rows.
struct RowScratch {
    std::vector<int64_t> distances;
    std::vector<int64_t> cutoffs;
};

// Integer-valued ids 0, 2, 4, 8, 10: out[j] = the distance of the query to
// target j.  False when the guard stopped the row early.
bool distance_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                  const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                  int64_t *out, RowScratch &scratch, RowGuard &guard);

// Float-valued ids 1, 3, 5, 6, 7, 9, 11: out[j] = the similarity.  With a
// cutoff c > 0 (ids 1, 3, 5 only) a value below c may be replaced by another
// value below c; every value at or above c is exact.
bool similarity_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                    const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                    const PrefixParams &prefix, double cutoff, double *out, RowScratch &scratch,
                    RowGuard &guard);

// The largest similarity that `scorer` can give a pair of these lengths,
// computed by the same expressions as the values themselves, so that no
// value exceeds it by a rounding: a pair is pruned only when the bound is
// below what it must reach.  NaN means "no bound" (never prune).
double length_upper_bound(int32_t scorer, uint64_t lq, uint64_t lt, const PrefixParams &prefix);

QV_NAMESPACE_END
