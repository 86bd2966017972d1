// Exact local score with a linear gap of any sign, one anti-diagonal at a
// time, the cells of a diagonal computed as vectors.
//
// Include the build's backend header first: it supplies the ops type and
// QV_DIAGONAL_TARGET, the target attribute of the vector sweep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"

#ifndef QV_DIAGONAL_TARGET
#error "include the backend header before farrar/diagonal.hpp"
#endif

QV_NAMESPACE_BEGIN

namespace detail {

template <class T>
T wrap_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(a) + U(b));
}

// The sweep over diagonals 2 .. n + m.  Diagonal d is kept with its
// boundary cells, rows max(0, d - m) .. min(n, d), so that the neighbours of
// every interior cell are plain contiguous loads from the two diagonals
// before it: no lane ever needs a mask.  The boundary cells are 0 and are
// written as such; the three buffers rotate.  `reversed` is the target read
// backwards, so that the target tokens of a diagonal also run forwards:
// cell (i, j = d - i) compares query[i - 1] with reversed[m - d + i].
template <class T, class Ops, class Token>
QV_DIAGONAL_TARGET T diagonal_local_sweep(const Token *query, uint64_t n, const Token *reversed,
                                          uint64_t m, T match, T mismatch, T gap, T *older,
                                          T *old, T *cur) {
    using vec = typename Ops::vec;
    constexpr uint64_t lanes = Ops::lanes;
    const vec v_match = Ops::set1(match), v_mismatch = Ops::set1(mismatch);
    const vec v_gap = Ops::set1(gap), v_zero = Ops::zero();
    vec v_best = v_zero;
    T best = 0;
    // Diagonals 0 and 1 hold only boundary cells.
    older[0] = 0;
    old[0] = old[1] = 0;
    for (uint64_t d = 2; d <= n + m; ++d) {
        const uint64_t lo = d > m ? d - m : 0;            // first stored row of d
        const uint64_t lo1 = d - 1 > m ? d - 1 - m : 0;   // of d - 1
        const uint64_t lo2 = d - 2 > m ? d - 2 - m : 0;   // of d - 2
        const uint64_t first = std::max<uint64_t>(1, lo), last = std::min<uint64_t>(n, d - 1);
        if (lo == 0)
            cur[0] = 0;  // cell (0, d)
        if (d <= n)
            cur[d - lo] = 0;  // cell (d, 0)
        uint64_t i = first;
        for (; i + lanes - 1 <= last; i += lanes) {
            const vec diag = Ops::load(older + (i - 1 - lo2));
            const vec up = Ops::load(old + (i - 1 - lo1));
            const vec left = Ops::load(old + (i - lo1));
            const vec q = Ops::load(query + (i - 1));
            const vec t = Ops::load(reversed + (m - d + i));
            const vec s = Ops::select_equal(q, t, v_match, v_mismatch);
            vec h = Ops::max(Ops::add(up, v_gap), Ops::add(left, v_gap));
            h = Ops::max(h, Ops::add(diag, s));
            h = Ops::max(h, v_zero);
            Ops::store(cur + (i - lo), h);
            v_best = Ops::max(v_best, h);
        }
        for (; i <= last; ++i) {
            const T s = query[i - 1] == reversed[m - d + i] ? match : mismatch;
            T h = std::max(wrap_add(old[i - 1 - lo1], gap), wrap_add(old[i - lo1], gap));
            h = std::max({h, wrap_add(older[i - 1 - lo2], s), T(0)});
            cur[i - lo] = h;
            best = std::max(best, h);
        }
        T *spare = older;
        older = old;
        old = cur;
        cur = spare;
    }
    return std::max(best, Ops::reduce_max(v_best));
}

}  // namespace detail

// H(i, 0) = H(0, j) = 0,
// H(i, j) = max(0, H(i-1, j-1) + s(i, j), H(i-1, j) + gap, H(i, j-1) + gap),
// the score being the largest H.  Tokens have the width of T and are
// compared for equality only; additions wrap in T (the width chosen from the
// score bound keeps every cell inside T).  Reach it only after the
// processor check of the build.
template <class T, class Ops>
int64_t diagonal_local_score(const std::make_unsigned_t<T> *query, uint64_t n,
                             const std::make_unsigned_t<T> *target, uint64_t m, T match,
                             T mismatch, T gap) {
    if (n == 0 || m == 0)
        return 0;
    using Token = std::make_unsigned_t<T>;
    // A diagonal stores at most min(n, m) + 1 cells.
    const uint64_t cells = std::min(n, m) + 1;
    std::vector<T> buffers(3 * cells);
    std::vector<Token> reversed(target, target + m);
    std::reverse(reversed.begin(), reversed.end());
    const T best = detail::diagonal_local_sweep<T, Ops>(
        query, n, reversed.data(), m, match, mismatch, gap, buffers.data(),
        buffers.data() + cells, buffers.data() + 2 * cells);
    return int64_t(best);
}

QV_NAMESPACE_END
