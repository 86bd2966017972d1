// Indel distance: insertions and deletions only, m + n - 2 x LCS.  The query
// is the pattern; up to 64 symbols the bit-parallel LCS (Allison-Dix in
// Hyyro's form) runs on one word, above that a two-row program.
//
// Bit-parallel step for one target symbol with match mask PM, V starting as
// the m low bits set (a zero bit marks a matched query position):
//   u = V & PM
//   V = ones(m) & ((V + u) | (V - u))
// then LCS = m - popcount(V).
//
// Two-row program: cur[j] = prev[j-1] on a match, otherwise
// min(prev[j], cur[j-1]) + 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The two algorithms, chosen by one_word_or_rows.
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

    // m > 64, n > 0.
    template <class Sym>
    static uint64_t rows(const Sym *q, size_t m, const Sym *t, size_t n) {
        std::vector<uint64_t> prev(m + 1), cur(m + 1);
        for (size_t j = 0; j <= m; ++j)
            prev[j] = j;
        for (size_t i = 1; i <= n; ++i) {
            cur[0] = i;
            for (size_t j = 1; j <= m; ++j)
                cur[j] = q[j - 1] == t[i - 1] ? prev[j - 1] : std::min(prev[j], cur[j - 1]) + 1;
            std::swap(prev, cur);
        }
        return prev[m];
    }
};

}  // namespace detail

// Query of 1 to 64 bytes: match masks on the stack, nothing allocated.
inline uint64_t indel_distance_short(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return detail::IndelForms::bit_parallel(m, t, n, ByteWordMasks(q, m));
}

inline uint64_t indel_distance_bytes(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return one_word_or_rows<detail::IndelForms, ByteWordMasks>(q, m, t, n);
}

// Token sequences of every width, 8 bits included, with the masks in a hash
// map; a token absent from the query matches nothing.
template <class T>
uint64_t indel_distance(const std::vector<T> &query, const std::vector<T> &target) {
    return one_word_or_rows<detail::IndelForms, TokenWordMasks<T>>(query.data(), query.size(),
                                                                   target.data(), target.size());
}

QV_NAMESPACE_END
