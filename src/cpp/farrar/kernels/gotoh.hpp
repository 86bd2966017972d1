// Exact local score with affine gaps, one cell at a time: the fallback for
// gap scores the striped kernels cannot take, and the score pass of tracing.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Gotoh's three-state recurrence with zero boundaries for H and minus
// infinity (the minimum of T) for the two gap states:
//   V(i, j) = max(V(i-1, j) + extend, H(i-1, j) + open)   query symbol vs gap
//   F(i, j) = max(F(i, j-1) + extend, H(i, j-1) + open)   target symbol vs gap
//   H(i, j) = max(0, H(i-1, j-1) + s(i, j), V(i, j), F(i, j))
// and the score is the largest H.  A gap may reopen at once, so when extend
// is below open a run of k gap symbols scores open + (k - 1) x open.
// Additions wrap in T; the width chosen from the score bound keeps every
// value inside T.  Minus infinity is never added to, so the 8-bit member
// cannot wrap from -128 to a large value.
template <class T, class Symbol>
int64_t gotoh_local_score(const Symbol *query, uint64_t n, const Symbol *target, uint64_t m,
                          T match, T mismatch, T open, T extend) {
    if (n == 0 || m == 0)
        return 0;
    constexpr T neg = std::numeric_limits<T>::min();
    const auto add = [](T a, T b) { return T(std::make_unsigned_t<T>(a) + std::make_unsigned_t<T>(b)); };
    std::vector<T> h_prev(m + 1, 0), h_cur(m + 1, 0);
    std::vector<T> v_prev(m + 1, neg), v_cur(m + 1, neg);
    T best = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        const Symbol qs = query[i - 1];
        h_cur[0] = 0;
        v_cur[0] = neg;
        T f = neg, h_left = 0;
        for (uint64_t j = 1; j <= m; ++j) {
            T diag = add(h_prev[j - 1], qs == target[j - 1] ? match : mismatch);
            if (diag < 0)
                diag = 0;
            T v = v_prev[j] == neg ? neg : add(v_prev[j], extend);
            v = std::max(v, add(h_prev[j], open));
            v_cur[j] = v;
            f = f == neg ? neg : add(f, extend);
            f = std::max(f, add(h_left, open));
            const T h = std::max({diag, v, f});
            h_cur[j] = h;
            best = std::max(best, h);
            h_left = h;
        }
        std::swap(h_prev, h_cur);
        std::swap(v_prev, v_cur);
    }
    return int64_t(best);
}

QV_NAMESPACE_END
