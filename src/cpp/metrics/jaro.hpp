// Jaro similarity of one pair, and the common prefix of the Jaro-Winkler
// boost.
//
// Two symbols q[i] and t[j] may match when they are equal and |i - j| <= w,
// w = floor(max(lq, lt) / 2) - 1 (0 for max(lq, lt) < 2).  With m matched
// pairs and c rank-wise disagreements between the matched symbols of the two
// sides, T = floor(c / 2) and
//   jaro = ((m / lq + m / lt) + (m - T) / m) / 3.
// Greedy matching by query position and greedy matching by target position
// mark the same pairs (per symbol both are the same merge of two ascending
// position lists), so the flag kernel scans the query and the bit-parallel
// kernels (one word, word blocks, many targets) scan the target, and all of
// them give the same bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

// Match window; 0 for a longer length below 2 (both lengths 0 included).
inline size_t jaro_window(size_t lq, size_t lt) {
    size_t longer = std::max(lq, lt);
    return longer >= 2 ? longer / 2 - 1 : 0;
}

// The closing formula, shared by every Jaro road so that equal counts give
// equal bits: each operation rounded on its own, in this order.
inline double jaro_from_counts(uint64_t m, uint64_t transpositions, uint64_t lq,
                               uint64_t lt) {
    const double md = double(m);
    return ((md / double(lq) + md / double(lt)) + (md - double(transpositions)) / md) / 3.0;
}

// Both spans at most 64 bytes: one word of match flags per side, position
// masks of the query on the stack.
inline double jaro_score_short(const uint8_t *q, size_t lq, const uint8_t *t, size_t lt) {
    if (lq == 0 && lt == 0) return 1.0;
    if (lq == 0 || lt == 0) return 0.0;
    const size_t w = jaro_window(lq, lt);
    uint64_t masks[256];
    std::memset(masks, 0, sizeof(masks));
    for (size_t i = 0; i < lq; ++i)
        masks[q[i]] |= uint64_t(1) << i;
    const uint64_t ones = ~uint64_t(0);
    uint64_t matched_q = 0, matched_t = 0;
    for (size_t j = 0; j < lt; ++j) {
        const size_t lower = j > w ? j - w : 0;
        const size_t upper = std::min(lq, j + w + 1);
        if (lower >= upper) continue;
        // lower <= 63 and 1 <= upper <= 64, so both shifts stay below 64.
        const uint64_t window = (ones << lower) & (ones >> (64 - upper));
        const uint64_t candidates = masks[t[j]] & ~matched_q & window;
        if (candidates) {
            matched_q |= candidates & (0 - candidates);
            matched_t |= uint64_t(1) << j;
        }
    }
    if (matched_q == 0) return 0.0;
    const uint64_t m = uint64_t(std::popcount(matched_q));
    uint64_t mismatches = 0;
    while (matched_q) {
        const int i = std::countr_zero(matched_q);
        const int j = std::countr_zero(matched_t);
        mismatches += q[i] != t[j];
        matched_q &= matched_q - 1;
        matched_t &= matched_t - 1;
    }
    return jaro_from_counts(m, mismatches / 2, lq, lt);
}

// Any lengths, any token width: one flag byte per position of each side.
// Serves short token pairs; longer pairs take jaro_score_blocks.
template <class T>
double jaro_score(const T *q, size_t lq, const T *t, size_t lt) {
    if (lq == 0 && lt == 0) return 1.0;
    if (lq == 0 || lt == 0) return 0.0;
    const size_t w = jaro_window(lq, lt);
    std::vector<uint8_t> flag_q(lq, 0), flag_t(lt, 0);
    uint64_t m = 0;
    for (size_t i = 0; i < lq; ++i) {
        const size_t lower = i > w ? i - w : 0;
        const size_t upper = std::min(lt, i + w + 1);
        for (size_t j = lower; j < upper; ++j) {
            if (!flag_t[j] && t[j] == q[i]) {
                flag_q[i] = flag_t[j] = 1;
                ++m;
                break;
            }
        }
    }
    if (m == 0) return 0.0;
    uint64_t mismatches = 0;
    size_t j = 0;
    for (size_t i = 0; i < lq; ++i) {
        if (!flag_q[i]) continue;
        while (!flag_t[j]) ++j;  // m flags on each side: never runs past lt
        mismatches += q[i] != t[j];
        ++j;
    }
    return jaro_from_counts(m, mismatches / 2, lq, lt);
}

// Any lengths: the target-driven scan of jaro_score_short on W = ceil(lq /
// 64) words of query flags, the window a range of words.  `mask_of(symbol)`
// gives the symbol's W position-mask words.  Each target position takes the
// lowest unmatched query position of its window, the same pairs as the flag
// kernel's query-driven scan.
template <class T, class MaskOf>
double jaro_score_blocks(const T *q, size_t lq, const T *t, size_t lt, MaskOf &&mask_of) {
    if (lq == 0 && lt == 0) return 1.0;
    if (lq == 0 || lt == 0) return 0.0;
    const size_t w = jaro_window(lq, lt);
    const uint64_t ones = ~uint64_t(0);
    std::vector<uint64_t> matched_q((lq + 63) / 64, 0), matched_t((lt + 63) / 64, 0);
    uint64_t m = 0;
    for (size_t j = 0; j < lt; ++j) {
        const size_t lower = j > w ? j - w : 0;
        const size_t upper = std::min(lq, j + w + 1);
        if (lower >= upper) continue;
        const uint64_t *pm = mask_of(t[j]);
        const size_t first = lower / 64, last = (upper - 1) / 64;
        for (size_t r = first; r <= last; ++r) {
            uint64_t candidates = pm[r] & ~matched_q[r];
            if (r == first) candidates &= ones << (lower % 64);
            if (r == last) candidates &= ones >> (64 * (last + 1) - upper);
            if (candidates) {
                matched_q[r] |= candidates & (0 - candidates);
                matched_t[j / 64] |= uint64_t(1) << (j % 64);
                ++m;
                break;
            }
        }
    }
    if (m == 0) return 0.0;
    // Matched positions of both sides in increasing order, side by side.
    uint64_t mismatches = 0;
    size_t tr = 0;
    uint64_t tw = matched_t[0];
    for (size_t r = 0; r < matched_q.size(); ++r) {
        for (uint64_t qw = matched_q[r]; qw; qw &= qw - 1) {
            while (tw == 0) tw = matched_t[++tr];  // m bits on each side
            const size_t i = 64 * r + size_t(std::countr_zero(qw));
            const size_t j = 64 * tr + size_t(std::countr_zero(tw));
            mismatches += q[i] != t[j];
            tw &= tw - 1;
        }
    }
    return jaro_from_counts(m, mismatches / 2, lq, lt);
}

// The single-pair byte road: the bit-parallel kernel when both spans fit one
// word, the word blocks otherwise.
inline double jaro_score_bytes(const uint8_t *q, size_t lq, const uint8_t *t, size_t lt) {
    if (lq <= 64 && lt <= 64) return jaro_score_short(q, lq, t, lt);
    return jaro_score_blocks(q, lq, t, lt, ByteBlockMasks(q, lq));
}

// Token sequences: the flag kernel while both sides fit one word, the word
// blocks with the masks in a hash map beyond (8-bit tokens: the byte road).
template <class T>
double jaro_score(const std::vector<T> &q, const std::vector<T> &t) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        return jaro_score_bytes(q.data(), q.size(), t.data(), t.size());
    } else {
        if (q.size() <= 64 && t.size() <= 64) return jaro_score(q.data(), q.size(), t.data(), t.size());
        return jaro_score_blocks(q.data(), q.size(), t.data(), t.size(),
                                 TokenBlockMasks<T>(q.data(), q.size()));
    }
}

// Equal leading symbols, counting at most min(cap, lq, lt) positions.
template <class T>
uint64_t common_prefix_length(const T *q, size_t lq, const T *t, size_t lt, uint64_t cap) {
    const uint64_t n = std::min<uint64_t>(cap, std::min(lq, lt));
    uint64_t i = 0;
    while (i < n && q[i] == t[i]) ++i;
    return i;
}

template <class T>
uint64_t common_prefix_length(const std::vector<T> &q, const std::vector<T> &t, uint64_t cap) {
    return common_prefix_length(q.data(), q.size(), t.data(), t.size(), cap);
}


// Jaro-Winkler boost of the single-pair road: both products and the sum
// rounded separately.
inline double winkler_boost(double sim, uint64_t prefix, double prefix_weight) {
    return (double(prefix) * prefix_weight) * (1.0 - sim) + sim;
}

QV_NAMESPACE_END
