// Closed-form local scores over token sequences of any width, and the
// bit-parallel LCS they rely on; the positive-gap road asks them before it
// fills a matrix.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/closed_form.hpp"

QV_NAMESPACE_BEGIN

// Length of a longest common subsequence (Allison-Dix over 64-bit words of
// `a`).  Wide tokens keep their masks in a hash map; 8-bit symbols take the
// table-driven overload of closed_form.hpp.
template <class Token>
uint64_t lcs_length(const Token *a, uint64_t n, const Token *b, uint64_t m) {
    if (n == 0 || m == 0)
        return 0;
    const uint64_t words = n / 64 + (n % 64 != 0);
    std::unordered_map<Token, std::vector<uint64_t>> masks(std::min<uint64_t>(n, 256));
    masks.max_load_factor(1.0f);
    for (uint64_t i = 0; i < n; ++i) {
        std::vector<uint64_t> &mask = masks[a[i]];
        if (mask.empty())
            mask.assign(words, 0);
        mask[i / 64] |= uint64_t(1) << (i % 64);
    }
    std::vector<uint64_t> v(words, 0);
    for (uint64_t j = 0; j < m; ++j) {
        const auto it = masks.find(b[j]);
        // A token absent from `a` has an all-zero mask: X = V and
        // V & ~(V - ((V << 1) | 1)) keeps exactly the bits of V.
        if (it == masks.end())
            continue;
        lcs_advance(v.data(), it->second.data(), words);
    }
    uint64_t count = 0;
    for (uint64_t w : v)
        count += uint64_t(__builtin_popcountll(w));
    return count;
}

namespace detail {

template <class Token>
bool tokens_equal(const Token *a, const Token *b, uint64_t n) {
    return std::equal(a, a + n, b);
}

// No token of the shorter side (the query on a tie) occurs in the other.
// The 256-flag table gives up on the first token above 255.
template <class Token>
KnownScore disjoint_tokens(const Token *query, uint64_t n, const Token *target, uint64_t m) {
    const Token *shorter = m < n ? target : query;
    const Token *other = m < n ? query : target;
    const uint64_t shorter_len = m < n ? m : n, other_len = m < n ? n : m;
    std::array<bool, 256> seen{};
    for (uint64_t i = 0; i < shorter_len; ++i) {
        if (uint64_t(shorter[i]) > 255)
            return {};
        seen[shorter[i]] = true;
    }
    for (uint64_t j = 0; j < other_len; ++j)
        if (uint64_t(other[j]) > 255 || seen[other[j]])
            return {};
    return {0, true};
}

}  // namespace detail

// The decision table of the local closed forms, for tokens of any width and
// scores already narrowed to the kernel's type T; every product and sum is
// formed in int64 with wrap-around.  An unknown result makes no claim.
template <class Token, class T>
KnownScore closed_form_local_score(const Token *query, uint64_t n, const Token *target, uint64_t m,
                                   T match_score, T mismatch_score, T gap_score) {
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
        if (n == m && detail::tokens_equal(query, target, n))
            return {int64_t(uint64_t(M) * n), true};
        if (X <= 0) {
            if (G == 0)
                return {int64_t(uint64_t(M) * lcs_length(query, n, target, m)), true};
            return detail::disjoint_tokens(query, n, target, m);
        }
    }
    return {};
}

QV_NAMESPACE_END
