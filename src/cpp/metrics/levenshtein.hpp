// Levenshtein distance: bit-parallel recurrence (Myers, Hyyro's form) with an
// optional cutoff.  The query is always the pattern.
//
// Per text symbol t, one word:
//   X  = mask(t) | VN
//   D0 = (((X & VP) + VP) ^ VP) | X
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   score += HP[m-1] - HN[m-1]
//   HPs = (HP << 1) | 1,   VP = (HN << 1) | ~(D0 | HPs),  VN = D0 & HPs
// The 1 shifted into HPs makes the top row count, so the distance is global.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

inline constexpr uint64_t kNoCutoff = std::numeric_limits<uint64_t>::max();

namespace detail {

// After text symbol j: even if every remaining symbol lowered the score by
// one, the distance could not come back to c.  The test is exact, so the
// caller sees min(distance, c + 1).
inline bool exceeds_cutoff(uint64_t score, uint64_t remaining, uint64_t cutoff) {
    return cutoff != kNoCutoff && remaining + cutoff < score;
}

}  // namespace detail

// Pattern of 1 to 64 bytes: one word of state, masks on the stack.
inline uint64_t levenshtein_distance_short(const uint8_t *p, size_t m, const uint8_t *t,
                                           size_t n, uint64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    uint64_t masks[256];
    std::memset(masks, 0, sizeof(masks));
    for (size_t i = 0; i < m; ++i)
        masks[p[i]] |= uint64_t(1) << i;
    uint64_t vp = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
    uint64_t vn = 0;
    uint64_t score = m;
    const uint64_t last = uint64_t(1) << (m - 1);
    for (size_t j = 0; j < n; ++j) {
        uint64_t x = masks[t[j]] | vn;
        uint64_t d0 = (((x & vp) + vp) ^ vp) | x;
        uint64_t hp = vn | ~(d0 | vp);
        uint64_t hn = vp & d0;
        score += (hp & last) ? 1 : 0;
        score -= (hn & last) ? 1 : 0;
        if (detail::exceeds_cutoff(score, n - 1 - j, cutoff))
            return cutoff + 1;
        uint64_t hps = (hp << 1) | 1;
        vp = (hn << 1) | ~(d0 | hps);
        vn = d0 & hps;
    }
    return score;
}

// Multi-word form; `mask_of(symbol)` yields a pointer to W mask words.
template <class Text, class MaskOf>
uint64_t levenshtein_blocks(size_t m, const Text *t, size_t n, uint64_t cutoff,
                            MaskOf &&mask_of) {
    const size_t words = (m + 63) / 64;
    std::vector<uint64_t> vp(words, ~uint64_t(0)), vn(words, 0);
    const size_t tail_bits = m - 64 * (words - 1);
    if (tail_bits < 64)
        vp[words - 1] = (uint64_t(1) << tail_bits) - 1;
    const uint64_t last = uint64_t(1) << (tail_bits - 1);
    uint64_t score = m;
    for (size_t j = 0; j < n; ++j) {
        const uint64_t *mask = mask_of(t[j]);
        uint64_t add_carry = 0, hp_carry = 1, hn_carry = 0;
        uint64_t hp = 0, hn = 0;
        for (size_t b = 0; b < words; ++b) {
            uint64_t x = mask[b] | vn[b];
            uint64_t xv = x & vp[b];
            uint64_t sum = xv + vp[b];
            uint64_t c1 = sum < xv;
            sum += add_carry;
            uint64_t c2 = sum < add_carry;
            add_carry = c1 | c2;
            uint64_t d0 = (sum ^ vp[b]) | x;
            hp = vn[b] | ~(d0 | vp[b]);
            hn = vp[b] & d0;
            uint64_t hps = (hp << 1) | hp_carry;
            uint64_t hns = (hn << 1) | hn_carry;
            hp_carry = hp >> 63;
            hn_carry = hn >> 63;
            vp[b] = hns | ~(d0 | hps);
            vn[b] = d0 & hps;
        }
        score += (hp & last) ? 1 : 0;
        score -= (hn & last) ? 1 : 0;
        if (detail::exceeds_cutoff(score, n - 1 - j, cutoff))
            return cutoff + 1;
    }
    return score;
}

inline uint64_t levenshtein_distance_bytes(const uint8_t *q, size_t m, const uint8_t *t,
                                           size_t n, uint64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m <= 64)
        return levenshtein_distance_short(q, m, t, n, cutoff);
    return levenshtein_blocks(m, t, n, cutoff, ByteBlockMasks(q, m));
}

// Token sequences.  8-bit tokens take the byte kernels; wider tokens keep
// their masks in a hash map (absent tokens share one zero mask), always in
// the multi-word form.
template <class T>
uint64_t levenshtein_distance(const std::vector<T> &query, const std::vector<T> &target,
                              uint64_t cutoff) {
    const size_t m = query.size(), n = target.size();
    if constexpr (std::is_same_v<T, uint8_t>) {
        return levenshtein_distance_bytes(query.data(), m, target.data(), n, cutoff);
    } else {
        if (m == 0) return n;
        if (n == 0) return m;
        return levenshtein_blocks(m, target.data(), n, cutoff, TokenBlockMasks<T>(query.data(), m));
    }
}

QV_NAMESPACE_END
