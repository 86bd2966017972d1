// Exact local linear-gap score over two rolling rows, for any sign of every
// score: the portable tier's stand-in for the anti-diagonal kernels.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"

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

QV_NAMESPACE_END
