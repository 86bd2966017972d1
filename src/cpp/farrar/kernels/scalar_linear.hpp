// Exact local and global linear-gap scores over two rolling rows, for any
// sign of every score: the portable tier's stand-in for the anti-diagonal
// kernels.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/closed_form.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// a + b wrapping in T (the kernel width keeps real scores in range).
template <class T>
T wrapping_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) + U(b)));
}

}  // namespace detail

// H(i, j) = max(0, H(i-1, j) + gap, H(i-1, j-1) + s(i, j), H(i, j-1) + gap)
// with zero borders; the result is the best cell, at least 0.  Cells are T;
// symbols of type S compare as unsigned values.
template <class T, class S>
int64_t scalar_local_linear_score(const S *query, uint64_t n, const S *target, uint64_t m,
                                  T match, T mismatch, T gap) {
    if (n == 0 || m == 0)
        return 0;
    std::vector<T> prev(m + 1, T(0)), cur(m + 1, T(0));
    T best = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        const S q = query[i - 1];
        cur[0] = 0;
        T left = 0;
        for (uint64_t j = 1; j <= m; ++j) {
            T up = detail::wrapping_add(prev[j], gap);
            if (up < 0) up = 0;
            const T diag = detail::wrapping_add(prev[j - 1], q == target[j - 1] ? match : mismatch);
            T h = up > diag ? up : diag;
            const T across = detail::wrapping_add(left, gap);
            if (across > h) h = across;
            cur[j] = h;
            left = h;
            if (h > best) best = h;
        }
        prev.swap(cur);
    }
    return int64_t(best);
}

// The exact local score of a prepared pair's channel ids in cells of T: the
// closed form where it knows the score, else the recurrence above.
template <class T>
int64_t closed_form_or_scalar_local_linear(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap) {
    const KnownScore known = closed_form_local_score(pair.query.data(), pair.query.size(),
                                                     pair.target.data(), pair.target.size(),
                                                     match, mismatch, gap);
    if (known.known)
        return known.score;
    return scalar_local_linear_score<T>(pair.query.data(), pair.query.size(), pair.target.data(),
                                        pair.target.size(), T(match), T(mismatch), T(gap));
}

// H(i, 0) = gap x i, H(0, j) = gap x j,
// H(i, j) = max(H(i-1, j) + gap, H(i-1, j-1) + s(i, j), H(i, j-1) + gap);
// the result is H(n, m), the exact global linear-gap score.
template <class T, class S>
int64_t scalar_global_linear_score(const S *query, uint64_t n, const S *target, uint64_t m,
                                   T match, T mismatch, T gap) {
    std::vector<T> prev(m + 1), cur(m + 1);
    prev[0] = 0;
    for (uint64_t j = 1; j <= m; ++j) prev[j] = detail::wrapping_add(prev[j - 1], gap);
    for (uint64_t i = 1; i <= n; ++i) {
        const S q = query[i - 1];
        cur[0] = detail::wrapping_add(prev[0], gap);
        for (uint64_t j = 1; j <= m; ++j) {
            const T up = detail::wrapping_add(prev[j], gap);
            const T diag = detail::wrapping_add(prev[j - 1], q == target[j - 1] ? match : mismatch);
            const T across = detail::wrapping_add(cur[j - 1], gap);
            T h = up > diag ? up : diag;
            cur[j] = across > h ? across : h;
        }
        prev.swap(cur);
    }
    return int64_t(prev[m]);
}

QV_NAMESPACE_END
