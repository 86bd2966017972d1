// Restricted Damerau-Levenshtein (optimal string alignment) distance: unit
// edits plus the transposition of two adjacent symbols, no substring edited
// twice.  The query is the pattern; the algorithm is chosen by its length
// alone: bit-parallel (Hyyro) up to 64 symbols, a three-row program above.
//
// Bit-parallel step for one target symbol with match mask PM:
//   TR = ((PM & ~D0prev) << 1) & PMprev
//   D0 = (((PM & VP) + VP) ^ VP) | PM | VN | TR
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   score += HP[m-1] - HN[m-1]
//   HPs = (HP << 1) | 1,   VP = (HN << 1) | ~(D0 | HPs),  VN = D0 & HPs
// TR marks the cells where the previous and this target symbol match the
// query's two symbols crosswise and that diagonal was not already a match.
//
// Three-row program (row per target symbol, cells per query prefix):
//   cur[j] = min(prev[j] + 1, cur[j-1] + 1, prev[j-1] + [q[j-1] != t[i-1]],
//                back[j-2] + 1 when q[j-1] = t[i-2] and q[j-2] = t[i-1])
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The two algorithms, chosen by one_word_or_rows.
struct OsaForms {
    // 1 <= m <= 64, n >= 0; `mask_of(symbol)` gives the symbol's match word.
    template <class Sym, class MaskOf>
    static uint64_t bit_parallel(size_t m, const Sym *t, size_t n, MaskOf &&mask_of) {
        uint64_t vp = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
        uint64_t vn = 0, d0_prev = 0, pm_prev = 0;
        uint64_t score = m;
        const uint64_t last = uint64_t(1) << (m - 1);
        for (size_t j = 0; j < n; ++j) {
            const uint64_t pm = mask_of(t[j]);
            const uint64_t tr = ((pm & ~d0_prev) << 1) & pm_prev;
            const uint64_t d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
            const uint64_t hp = vn | ~(d0 | vp);
            const uint64_t hn = vp & d0;
            score += (hp & last) ? 1 : 0;
            score -= (hn & last) ? 1 : 0;
            const uint64_t hps = (hp << 1) | 1;
            vp = (hn << 1) | ~(d0 | hps);
            vn = d0 & hps;
            d0_prev = d0;
            pm_prev = pm;
        }
        return score;
    }

    // m > 64, n > 0.
    template <class Sym>
    static uint64_t rows(const Sym *q, size_t m, const Sym *t, size_t n) {
        std::vector<uint64_t> back(m + 1, 0), prev(m + 1), cur(m + 1);
        for (size_t j = 0; j <= m; ++j)
            prev[j] = j;
        for (size_t i = 1; i <= n; ++i) {
            cur[0] = i;
            for (size_t j = 1; j <= m; ++j) {
                uint64_t v = std::min(prev[j] + 1, prev[j - 1] + (q[j - 1] != t[i - 1] ? 1 : 0));
                v = std::min(cur[j - 1] + 1, v);
                if (j > 1 && i > 1 && q[j - 1] == t[i - 2] && t[i - 1] == q[j - 2])
                    v = std::min(v, back[j - 2] + 1);
                cur[j] = v;
            }
            // back <- prev <- cur, and the old back row is overwritten next.
            std::swap(back, prev);
            std::swap(prev, cur);
        }
        return prev[m];
    }
};

}  // namespace detail

// Query of 1 to 64 bytes: match masks on the stack, nothing allocated.
inline uint64_t osa_distance_short(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return detail::OsaForms::bit_parallel(m, t, n, ByteWordMasks(q, m));
}

// 8-bit symbols: byte spans, or the 8-bit token entry of the table.
inline uint64_t osa_distance(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return one_word_or_rows<detail::OsaForms, ByteWordMasks>(q, m, t, n);
}

// Token sequences; 8-bit tokens take the byte table, wider tokens keep their
// masks in a hash map, where a token absent from the query has mask 0 (no
// match, no transposition).
template <class T>
uint64_t osa_distance(const std::vector<T> &query, const std::vector<T> &target) {
    using Masks =
        std::conditional_t<std::is_same_v<T, uint8_t>, ByteWordMasks, TokenWordMasks<T>>;
    return one_word_or_rows<detail::OsaForms, Masks>(query.data(), query.size(), target.data(),
                                                     target.size());
}

QV_NAMESPACE_END
