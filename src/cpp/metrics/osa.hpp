// Restricted Damerau-Levenshtein (optimal string alignment) distance: unit
// edits plus the transposition of two adjacent symbols, no substring edited
// twice.  The query is the pattern of Hyyro's bit-parallel algorithm: one
// word up to 64 symbols, W = ceil(m / 64) words above.
//
// Bit-parallel step for one target symbol with match mask PM:
//   TR = ((PM & ~D0prev) << 1) & PMprev
//   D0 = (((PM & VP) + VP) ^ VP) | PM | VN | TR
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   score += HP[m-1] - HN[m-1]
//   HPs = (HP << 1) | 1,   VP = (HN << 1) | ~(D0 | HPs),  VN = D0 & HPs
// TR marks the cells where the previous and this target symbol match the
// query's two symbols crosswise and that diagonal was not already a match.
#pragma once

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "metrics/myers_step.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The two forms, chosen by one_word_or_blocks.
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
            MyersDeltas h;
            h.step(d0, vp, vn);
            score += (h.hp & last) ? 1 : 0;
            score -= (h.hn & last) ? 1 : 0;
            d0_prev = d0;
            pm_prev = pm;
        }
        return score;
    }

    // m > 64, n > 0: the same step on W words per vector, read as one
    // (64 W)-bit value; the addition and the three left shifts (of HP, HN
    // and PM & ~D0prev) carry from word to word.  `mask_of(symbol)` gives a
    // pointer to its W match words, valid for the whole call.
    template <class Sym, class MaskOf>
    static uint64_t blocks(size_t m, const Sym *t, size_t n, MaskOf &&mask_of) {
        const size_t words = (m + 63) / 64;
        const size_t tail = m - 64 * (words - 1);
        std::vector<uint64_t> vp(words, ~uint64_t(0)), vn(words, 0), d0_prev(words, 0);
        if (tail < 64) vp[words - 1] = (uint64_t(1) << tail) - 1;
        const std::vector<uint64_t> none(words, 0);
        const uint64_t *pm_prev = none.data();
        const uint64_t last = uint64_t(1) << (tail - 1);
        uint64_t score = m;
        for (size_t j = 0; j < n; ++j) {
            const uint64_t *pm = mask_of(t[j]);
            // The step written out: with the shared MyersDeltas record gcc
            // 12 keeps the carries of this loop (beside the transposition
            // carry and a token table's lookups) on the stack, some 10%
            // slower on multi-word token queries.
            uint64_t add_carry = 0, hp_carry = 1, hn_carry = 0, tr_carry = 0;
            uint64_t hp = 0, hn = 0;
            for (size_t b = 0; b < words; ++b) {
                const uint64_t fresh = pm[b] & ~d0_prev[b];
                const uint64_t tr = ((fresh << 1) | tr_carry) & pm_prev[b];
                tr_carry = fresh >> 63;
                const uint64_t sum = add_carrying(pm[b] & vp[b], vp[b], add_carry);
                const uint64_t d0 = (sum ^ vp[b]) | pm[b] | vn[b] | tr;
                hp = vn[b] | ~(d0 | vp[b]);
                hn = vp[b] & d0;
                const uint64_t hps = (hp << 1) | hp_carry;
                const uint64_t hns = (hn << 1) | hn_carry;
                hp_carry = hp >> 63;
                hn_carry = hn >> 63;
                vp[b] = hns | ~(d0 | hps);
                vn[b] = d0 & hps;
                d0_prev[b] = d0;
            }
            score += (hp & last) ? 1 : 0;
            score -= (hn & last) ? 1 : 0;
            pm_prev = pm;
        }
        return score;
    }
};

}  // namespace detail

inline uint64_t osa_distance_short(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return short_query_distance<detail::OsaForms>(q, m, t, n);
}

// 8-bit symbols: byte spans, or the 8-bit token entry of the table.
inline uint64_t osa_distance(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return byte_distance<detail::OsaForms>(q, m, t, n);
}

// Token sequences; a token absent from the query has mask 0 (no match, no
// transposition).
template <class T>
uint64_t osa_distance(const std::vector<T> &query, const std::vector<T> &target) {
    return token_distance<detail::OsaForms>(query, target);
}

QV_NAMESPACE_END
