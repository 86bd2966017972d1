// Rows of the all-pairs comparisons over the build's multi-target kernels
// and the single-pair byte kernels.
#include "cdist/rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "metrics/hamming.hpp"
#include "metrics/jaro.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/true_damerau.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Pairs scored one at a time by a quadratic program between two guard
// checks: a 256 x 256 table each, so a stop is seen within milliseconds.
constexpr uint64_t kPairChunk = 64;

// Runs chunk(begin, n) over the row's targets in runs of at most `step`,
// checking the guard before each run.
template <class Chunk>
bool chunked(uint64_t count, RowGuard &guard, Chunk &&chunk, uint64_t step = kRowChunk) {
    for (uint64_t begin = 0; begin < count; begin += step) {
        if (guard.abandon()) return false;
        chunk(begin, std::min(step, count - begin));
    }
    return true;
}

// The distance id under a similarity id other than 6 and 7.
int32_t distance_of(int32_t scorer) {
    switch (scorer) {
    case 1: return 0;
    case 3: return 2;
    case 5: return 4;
    case 9: return 8;
    default: return 10;  // 11
    }
}

// Whether `metric` (a distance id) runs one pair at a time by a quadratic
// program.  Levenshtein, OSA and Indel run their multi-target kernels (one
// or several words of query) at every query length up to 256.
bool pairwise(int32_t metric) { return metric == 10; }

// Distances of ids 0, 2, 8 (and of the edit similarities); cutoffs may be
// null.  An empty query is at distance lt from every target.
void edit_distances(int32_t metric, const uint8_t *q, uint64_t lq, const uint8_t *const *data,
                    const uint64_t *lengths, uint64_t n, const int64_t *cutoffs, int64_t *out) {
    if (lq == 0) {
        for (uint64_t j = 0; j < n; ++j) out[j] = int64_t(lengths[j]);
        return;
    }
    switch (metric) {
    case 0:
        levenshtein_simd::levenshtein_multi(q, lq, data, lengths, n, cutoffs, out);
        return;
    case 2:
        levenshtein_simd::osa_multi(q, lq, data, lengths, n, cutoffs, out);
        return;
    case 8:
        levenshtein_simd::indel_multi(q, lq, data, lengths, n, out);
        return;
    case 10:
        for (uint64_t j = 0; j < n; ++j)
            out[j] = int64_t(true_damerau_distance(q, size_t(lq), data[j], size_t(lengths[j])));
        return;
    default:  // 4: every length equals lq
        for (uint64_t j = 0; j < n; ++j)
            out[j] = int64_t(hamming_distance_bytes(q, data[j], size_t(lq)));
        return;
    }
}

// Distance bound of a cutoff c in (0, 1] for a pair whose normalizing length
// is m: floor(m x (1 - c) + 1e-9), 0 from c = 1 on.
int64_t cutoff_distance(double c, uint64_t m) {
    if (c >= 1.0 || m == 0) return 0;
    return int64_t(uint64_t(std::fma(double(m), 1.0 - c, 1e-9)));
}

}  // namespace

bool distance_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                  const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                  int64_t *out, RowScratch &scratch, RowGuard &guard) {
    return chunked(
        count, guard,
        [&](uint64_t b, uint64_t n) {
            edit_distances(scorer, query, lq, data + b, lengths + b, n, nullptr, out + b);
        },
        pairwise(scorer) ? kPairChunk : kRowChunk);
}

bool similarity_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                    const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                    const PrefixParams &prefix, double cutoff, double *out, RowScratch &scratch,
                    RowGuard &guard) {
    // A NaN or non-positive cutoff is none.
    const bool has_cutoff = cutoff > 0.0;
    if (scorer == 6 || scorer == 7) {
        return chunked(count, guard, [&](uint64_t b, uint64_t n) {
            const uint64_t longest = *std::max_element(lengths + b, lengths + b + n);
            jaro_multi(query, size_t(lq), data + b, lengths + b, size_t(n), size_t(longest),
                       out + b);
            if (scorer != 7) return;
            for (uint64_t j = b; j < b + n; ++j) {
                const double s = out[j];
                // A NaN threshold compares false and boosts.
                if (prefix.threshold > s) continue;
                const uint64_t l =
                    common_prefix_length(query, size_t(lq), data[j], size_t(lengths[j]), prefix.cap);
                out[j] = std::fma(double(l) * prefix.weight, 1.0 - s, s);
            }
        });
    }
    if (scratch.distances.size() < std::min(count, kRowChunk))
        scratch.distances.resize(std::min(count, kRowChunk));
    int64_t *d = scratch.distances.data();
    // Ids 1 and 3 hand a cutoff to the kernel, which may stop early on a
    // target past its bound and report it as bound + 1.
    const bool kernel_cutoff = has_cutoff && lq >= 1 && (scorer == 1 || scorer == 3);
    if (kernel_cutoff && scratch.cutoffs.size() < std::min(count, kRowChunk))
        scratch.cutoffs.resize(std::min(count, kRowChunk));
    const int32_t metric = distance_of(scorer);
    return chunked(count, guard, [&](uint64_t b, uint64_t n) {
        const uint8_t *const *td = data + b;
        const uint64_t *tl = lengths + b;
        switch (scorer) {
        case 1:
        case 3:
        case 11: {
            const int64_t *cutoffs = nullptr;
            if (kernel_cutoff) {
                for (uint64_t j = 0; j < n; ++j)
                    scratch.cutoffs[j] = cutoff_distance(cutoff, std::max(lq, tl[j]));
                cutoffs = scratch.cutoffs.data();
            }
            edit_distances(metric, query, lq, td, tl, n, cutoffs, d);
            for (uint64_t j = 0; j < n; ++j)
                out[b + j] = normalize_by_longer(uint64_t(d[j]), lq, tl[j]);
            return;
        }
        case 5:
            edit_distances(4, query, lq, td, tl, n, nullptr, d);
            for (uint64_t j = 0; j < n; ++j) out[b + j] = normalize_hamming(uint64_t(d[j]), lq);
            return;
        default:  // 9
            edit_distances(8, query, lq, td, tl, n, nullptr, d);
            for (uint64_t j = 0; j < n; ++j)
                out[b + j] = normalize_indel(uint64_t(d[j]), lq, tl[j]);
            return;
        }
    }, pairwise(metric) ? kPairChunk : kRowChunk);
}

double length_upper_bound(int32_t scorer, uint64_t lq, uint64_t lt, const PrefixParams &prefix) {
    const uint64_t lo = std::min(lq, lt), hi = std::max(lq, lt);
    switch (scorer) {
    case 1:
    case 3:
    case 11:
        // Every edit distance is at least the length difference.
        return normalize_by_longer(hi - lo, hi, 0);
    case 9:
        return normalize_indel(hi - lo, lq, lt);
    case 5:
        return lq == lt ? 1.0 : 0.0;
    case 6:
    case 7: {
        // At most `lo` matches and no transposition.
        double b;
        if (hi == 0)
            b = 1.0;
        else if (lo == 0)
            b = 0.0;
        else
            b = jaro_from_counts(lo, 0, lq, lt);
        if (scorer == 6) return b;
        // The boost s + (l x w) x (1 - s) never exceeds b when w <= 0; for
        // 0 <= L x w <= 1 it grows with s and l, so b boosted with the
        // longest countable prefix bounds it, give or take the rounding that
        // 1e-9 covers.  Other weights (NaN, infinities, L x w > 1) prune
        // nothing.
        if (!std::isfinite(prefix.weight)) return std::numeric_limits<double>::quiet_NaN();
        if (prefix.weight < 0.0) return b;
        const double lw = double(std::min(lo, prefix.cap)) * prefix.weight;
        if (!(lw <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
        return std::fma(lw, 1.0 - b, b) + 1e-9;
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

QV_NAMESPACE_END
