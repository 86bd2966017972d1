// Closed-form local scores and the bit-parallel LCS behind the free-gap case.
#include "farrar/kernels/closed_form.hpp"

#include "farrar/kernels/closed_form_tokens.hpp"

#include <algorithm>
#include <array>
#include <vector>

QV_NAMESPACE_BEGIN

namespace {

// Products and sums wrap in two's complement; the score bound of the pair
// keeps every reachable score inside int64, so no overflow check is made.
int64_t wrap_mul(int64_t a, uint64_t b) { return int64_t(uint64_t(a) * b); }
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

}  // namespace

int64_t closed_form_equal_scores(uint64_t n, uint64_t m, int64_t s, int64_t g) {
    if (n == 0 || m == 0)
        return 0;
    const uint64_t shorter = std::min(n, m);
    if (g <= 0)
        return s > 0 ? wrap_mul(s, shorter) : 0;
    // With a positive gap the best path runs from the boundary to the far
    // corner; a path of gaps only scores one gap fewer than n + m, because
    // its first move leaves a boundary cell that is fixed at 0.
    const int64_t all_gaps = wrap_mul(g, n + m - 1);
    if (s <= 0)
        return all_gaps;
    if (s >= wrap_mul(g, 2))
        return wrap_add(wrap_mul(s, shorter), wrap_mul(g, n + m - 2 * shorter));
    return std::max(all_gaps, wrap_add(s, wrap_mul(g, n + m - 2)));
}

void lcs_advance(uint64_t *v, const uint64_t *mask, uint64_t words) {
    uint64_t shift_in = 1, borrow = 0;
    for (uint64_t k = 0; k < words; ++k) {
        const uint64_t old = v[k];
        const uint64_t x = old | mask[k];
        const uint64_t y = (old << 1) | shift_in;
        shift_in = old >> 63;
        const uint64_t t = x - y;
        const uint64_t diff = t - borrow;
        borrow = uint64_t(x < y) | uint64_t(t < borrow);
        v[k] = x & ~diff;
    }
}

uint64_t lcs_length(const uint8_t *a, uint64_t n, const uint8_t *b, uint64_t m) {
    if (n == 0 || m == 0)
        return 0;
    const uint64_t words = n / 64 + (n % 64 != 0);
    // Match masks only for symbols of `a`, indexed through a 256-entry table.
    std::array<uint32_t, 256> mask_of;
    mask_of.fill(UINT32_MAX);
    std::vector<uint64_t> masks;
    masks.reserve(std::min<uint64_t>(n, 256) * words);
    uint32_t distinct = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t &slot = mask_of[a[i]];
        if (slot == UINT32_MAX) {
            slot = distinct++;
            masks.resize(masks.size() + words, 0);
        }
        masks[slot * words + i / 64] |= uint64_t(1) << (i % 64);
    }

    std::vector<uint64_t> s(words, 0);
    for (uint64_t j = 0; j < m; ++j) {
        const uint32_t slot = mask_of[b[j]];
        // A symbol absent from `a` leaves S unchanged: D = S, and S & ~(S - Y)
        // with Y = (S << 1) | 1 keeps exactly the set bits of S.
        if (slot == UINT32_MAX)
            continue;
        lcs_advance(s.data(), masks.data() + uint64_t(slot) * words, words);
    }
    uint64_t count = 0;
    for (uint64_t w : s)
        count += uint64_t(__builtin_popcountll(w));
    return count;
}

// The decision table is the one of every token width.
KnownScore closed_form_local_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, int64_t match_score, int64_t mismatch_score,
                                   int64_t gap_score) {
    return closed_form_local_score<uint8_t, int64_t>(query, n, target, m, match_score,
                                                     mismatch_score, gap_score);
}

KnownScore closed_form_local_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, int8_t match_score, int8_t mismatch_score,
                                   int8_t gap_score) {
    return closed_form_local_score(query, n, target, m, int64_t(match_score),
                                   int64_t(mismatch_score), int64_t(gap_score));
}

QV_NAMESPACE_END
