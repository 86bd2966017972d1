// Closed-form local scores and the bit-parallel LCS behind the free-gap case.
#include "farrar/closed_form.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

QV_NAMESPACE_BEGIN

namespace {

// Products and sums wrap in two's complement; the score bound of the pair
// keeps every reachable score inside int64, so no overflow check is made.
int64_t wrap_mul(int64_t a, uint64_t b) { return int64_t(uint64_t(a) * b); }
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

bool identical(const uint8_t *a, const uint8_t *b, uint64_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// No symbol of the shorter sequence (the query on a tie) occurs in the other.
bool disjoint_alphabets(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m) {
    const uint8_t *shorter = m < n ? target : query;
    const uint8_t *other = m < n ? query : target;
    const uint64_t shorter_len = m < n ? m : n, other_len = m < n ? n : m;
    std::array<bool, 256> seen{};
    for (uint64_t i = 0; i < shorter_len; ++i)
        seen[shorter[i]] = true;
    for (uint64_t j = 0; j < other_len; ++j)
        if (seen[other[j]])
            return false;
    return true;
}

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
        const uint64_t *u = masks.data() + uint64_t(slot) * words;
        uint64_t shift_in = 1, borrow = 0;
        for (uint64_t k = 0; k < words; ++k) {
            const uint64_t old = s[k];
            const uint64_t d = old | u[k];
            const uint64_t y = (old << 1) | shift_in;
            shift_in = old >> 63;
            const uint64_t t = d - y;
            const uint64_t diff = t - borrow;
            borrow = uint64_t(d < y) | uint64_t(t < borrow);
            s[k] = d & ~diff;
        }
    }
    uint64_t count = 0;
    for (uint64_t w : s)
        count += uint64_t(__builtin_popcountll(w));
    return count;
}

KnownScore closed_form_local_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, int64_t match_score, int64_t mismatch_score,
                                   int64_t gap_score) {
    const int64_t M = match_score, X = mismatch_score, G = gap_score;
    if (n == 0 || m == 0)
        return {0, true};
    if (M <= 0 && X <= 0) {
        if (G <= 0)
            return {0, true};
        if (M == X)
            return {closed_form_equal_scores(n, m, M, G), true};
        return {};
    }
    if (M == X)
        return {closed_form_equal_scores(n, m, M, G), true};
    if (M > 0 && M > X) {
        if (G > 0)
            return {};
        if (n == m && identical(query, target, n))
            return {wrap_mul(M, n), true};
        if (X <= 0) {
            if (G == 0)
                return {wrap_mul(M, lcs_length(query, n, target, m)), true};
            if (disjoint_alphabets(query, n, target, m))
                return {0, true};
        }
    }
    return {};
}

KnownScore closed_form_local_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, int8_t match_score, int8_t mismatch_score,
                                   int8_t gap_score) {
    return closed_form_local_score(query, n, target, m, int64_t(match_score),
                                   int64_t(mismatch_score), int64_t(gap_score));
}

QV_NAMESPACE_END
