// Global scores that need no matrix: an empty side, equal substitution
// scores, identical inputs, and a free gap (an LCS).
//
// Every known result is the exact Needleman-Wunsch score with a linear gap:
// H(i, 0) = g i, H(0, j) = g j and
//   H(i, j) = max(H(i-1, j-1) + s(i, j), H(i-1, j) + g, H(i, j-1) + g),
// the score being H(n, m).  An unknown result makes no claim; the caller
// runs its kernel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/config.hpp"
#include "farrar/kernels/closed_form.hpp"
#include "farrar/kernels/closed_form_tokens.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

inline int64_t wrap_mul64(int64_t a, uint64_t b) { return int64_t(uint64_t(a) * b); }
inline int64_t wrap_add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

}  // namespace detail

// One decision table for every token width: the channel ids of a prepared
// pair with the caller's 64-bit scores, or tokens of the kernel width with
// the scores already narrowed to it (sign-extended here).  Products and sums
// wrap in int64; the score bound keeps every known score inside it.
template <class Token, class T>
KnownScore closed_form_global_score(const Token *query, uint64_t n, const Token *target,
                                    uint64_t m, T match_score, T mismatch_score, T gap_score) {
    using detail::wrap_add64;
    using detail::wrap_mul64;
    const int64_t M = match_score, X = mismatch_score, G = gap_score;
    if (n == 0 || m == 0)
        return {wrap_mul64(G, n + m), true};
    if (M == X) {
        // k pairs and n + m - 2k gaps score G (n + m) + k (M - 2G): all the
        // pairs they can make when M >= 2G, none otherwise.
        const uint64_t k = M >= wrap_mul64(G, 2) ? std::min(n, m) : 0;
        return {wrap_add64(wrap_mul64(M, k), wrap_mul64(G, n + m - 2 * k)), true};
    }
    if (M >= std::max<int64_t>(X, 0)) {
        if (G > 0)
            return {};
        if (n == m && detail::tokens_equal(query, target, n))
            return {wrap_mul64(M, n), true};
    }
    if (G == 0 && M > 0 && X <= 0 && X < M)
        return {wrap_mul64(M, lcs_length(query, n, target, m)), true};
    return {};
}

QV_NAMESPACE_END
