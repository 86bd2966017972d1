// Indel distance: insertions and deletions only, m + n - 2 x LCS.  The query
// is the pattern of the bit-parallel LCS (Allison-Dix in Hyyro's form): one
// word up to 64 symbols, W = ceil(m / 64) words above, read as one
// (64 W)-bit value.
//
// Step for one target symbol with match mask PM, V starting as the m low
// bits set (a zero bit marks a matched query position):
//   u = V & PM
//   V = ones(m) & ((V + u) | (V - u))
// then LCS = m - popcount(V).  V - u is V & ~PM (u is a subset of V), so only
// the addition carries from word to word.
#pragma once

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "metrics/myers_step.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The two forms, chosen by one_word_or_blocks.
struct IndelForms {
    // 1 <= m <= 64, n >= 0; `mask_of(symbol)` gives the symbol's match word.
    template <class Sym, class MaskOf>
    static uint64_t bit_parallel(size_t m, const Sym *t, size_t n, MaskOf &&mask_of) {
        const uint64_t ones = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
        uint64_t v = ones;
        for (size_t j = 0; j < n; ++j) {
            const uint64_t u = v & mask_of(t[j]);
            v = ones & ((v + u) | (v - u));
        }
        const uint64_t lcs = m - uint64_t(__builtin_popcountll(v));
        return m + n - 2 * lcs;
    }

    // m > 64, n > 0; `mask_of(symbol)` gives a pointer to its W match words.
    // Bits above m in the last word only ever receive carries, which move
    // upwards: they are cleared once, before counting.
    template <class Sym, class MaskOf>
    static uint64_t blocks(size_t m, const Sym *t, size_t n, MaskOf &&mask_of) {
        const size_t words = (m + 63) / 64;
        const size_t tail = m - 64 * (words - 1);
        std::vector<uint64_t> v(words, ~uint64_t(0));
        for (size_t j = 0; j < n; ++j) {
            const uint64_t *pm = mask_of(t[j]);
            uint64_t carry = 0;
            for (size_t b = 0; b < words; ++b) {
                const uint64_t u = v[b] & pm[b];
                v[b] = add_carrying(u, v[b], carry) | (v[b] - u);
            }
        }
        if (tail < 64) v[words - 1] &= (uint64_t(1) << tail) - 1;
        uint64_t unmatched = 0;
        for (uint64_t w : v) unmatched += uint64_t(__builtin_popcountll(w));
        return m + n - 2 * (m - unmatched);
    }
};

}  // namespace detail

inline uint64_t indel_distance_short(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return short_query_distance<detail::IndelForms>(q, m, t, n);
}

inline uint64_t indel_distance_bytes(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return byte_distance<detail::IndelForms>(q, m, t, n);
}

template <class T>
uint64_t indel_distance(const std::vector<T> &query, const std::vector<T> &target) {
    return token_distance<detail::IndelForms>(query, target);
}

QV_NAMESPACE_END
