// Exact local and global scores with a linear gap of any sign, one
// anti-diagonal at a time, the cells of a diagonal computed as vectors.
//
// Include the build's backend header first: it supplies the ops type
// (`DiagonalOps`) and QV_SIMD_TARGET, the target attribute of the sweep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/striped_ops.hpp"

QV_NAMESPACE_BEGIN

// The striped operations plus unaligned access and a select on equality.
template <class Ops>
concept DiagonalVectorOps =
    StripedOps<Ops> && requires(typename Ops::vector v, const typename Ops::score_type *src,
                                typename Ops::score_type *dst) {
        { Ops::load_unaligned(src) } -> std::same_as<typename Ops::vector>;
        { Ops::store_unaligned(dst, v) };
        { Ops::select_equal(v, v, v, v) } -> std::same_as<typename Ops::vector>;
    };

namespace detail {

template <class T>
T wrap_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(a) + U(b));
}

// The sweep over diagonals 2 .. n + m, shared by the local and the global
// score.  Diagonal d is kept with its boundary cells, rows max(0, d - m) ..
// min(n, d), so that the neighbours of every interior cell are plain
// contiguous loads from the two diagonals before it: no lane ever needs a
// mask.  The boundary cells (0 for the local score, gap x d for the global
// one) are written as such; the three buffers rotate.  `reversed` is the
// target read backwards, so that the target tokens of a diagonal also run
// forwards: cell (i, j = d - i) compares query[i - 1] with
// reversed[m - d + i].
//
// Local: every cell is floored at 0 and the result is the largest cell.
// Global: no floor, and the result is cell (n, m), the only interior cell of
// the last diagonal.
//
// Tokens are read as lanes of T: equal tokens are equal bit patterns.
template <class T, template <class> class Ops, bool global>
QV_SIMD_TARGET T diagonal_sweep(const T *query, uint64_t n, const T *reversed, uint64_t m,
                                T match, T mismatch, T gap, T *older, T *old, T *cur) {
    using V = Ops<T>;
    static_assert(DiagonalVectorOps<V>, "an anti-diagonal ops type misses a member");
    using vec = typename V::vector;
    using U = std::make_unsigned_t<T>;
    constexpr uint64_t lanes = V::lanes;
    const vec v_match = V::broadcast(match), v_mismatch = V::broadcast(mismatch);
    const vec v_gap = V::broadcast(gap), v_zero = V::zero();
    vec v_best = v_zero;
    T best = 0;
    // Diagonals 0 and 1 hold only boundary cells: (0, 0), then (0, 1), (1, 0).
    const T border1 = global ? gap : T(0);
    older[0] = 0;
    old[0] = old[1] = border1;
    for (uint64_t d = 2; d <= n + m; ++d) {
        const uint64_t lo = d > m ? d - m : 0;            // first stored row of d
        const uint64_t lo1 = d - 1 > m ? d - 1 - m : 0;   // of d - 1
        const uint64_t lo2 = d - 2 > m ? d - 2 - m : 0;   // of d - 2
        const uint64_t first = std::max<uint64_t>(1, lo), last = std::min<uint64_t>(n, d - 1);
        const T border = global ? T(U(uint64_t(U(gap)) * d)) : T(0);
        if (lo == 0)
            cur[0] = border;  // cell (0, d)
        if (d <= n)
            cur[d - lo] = border;  // cell (d, 0)
        uint64_t i = first;
        for (; i + lanes - 1 <= last; i += lanes) {
            const vec diag = V::load_unaligned(older + (i - 1 - lo2));
            const vec up = V::load_unaligned(old + (i - 1 - lo1));
            const vec left = V::load_unaligned(old + (i - lo1));
            const vec q = V::load_unaligned(query + (i - 1));
            const vec t = V::load_unaligned(reversed + (m - d + i));
            const vec s = V::select_equal(q, t, v_match, v_mismatch);
            vec h = V::max(V::add(up, v_gap), V::add(left, v_gap));
            h = V::max(h, V::add(diag, s));
            if constexpr (!global) {
                h = V::max(h, v_zero);
                v_best = V::max(v_best, h);
            }
            V::store_unaligned(cur + (i - lo), h);
        }
        for (; i <= last; ++i) {
            const T s = query[i - 1] == reversed[m - d + i] ? match : mismatch;
            T h = std::max(wrap_add(old[i - 1 - lo1], gap), wrap_add(old[i - lo1], gap));
            h = std::max(h, wrap_add(older[i - 1 - lo2], s));
            if constexpr (!global) {
                h = std::max(h, T(0));
                best = std::max(best, h);
            }
            cur[i - lo] = h;
        }
        T *spare = older;
        older = old;
        old = cur;
        cur = spare;
    }
    if constexpr (global) {
        // The last diagonal, d = n + m, starts at row n: its first cell is
        // (n, m).
        return old[0];
    } else {
        return std::max(best, V::horizontal_max(v_best));
    }
}

// The sweep over a reversed copy of the target and three diagonals of at
// most min(n, m) + 1 cells each; n, m > 0.
template <class T, template <class> class Ops, bool global>
int64_t diagonal_score(const std::make_unsigned_t<T> *query, uint64_t n,
                       const std::make_unsigned_t<T> *target, uint64_t m, T match, T mismatch,
                       T gap) {
    using Token = std::make_unsigned_t<T>;
    const uint64_t cells = std::min(n, m) + 1;
    std::vector<T> buffers(3 * cells);
    std::vector<Token> reversed(target, target + m);
    std::reverse(reversed.begin(), reversed.end());
    // Signed and unsigned types of one width may alias each other.
    return int64_t(diagonal_sweep<T, Ops, global>(
        reinterpret_cast<const T *>(query), n, reinterpret_cast<const T *>(reversed.data()), m,
        match, mismatch, gap, buffers.data(), buffers.data() + cells,
        buffers.data() + 2 * cells));
}

}  // namespace detail

// H(i, 0) = H(0, j) = 0,
// H(i, j) = max(0, H(i-1, j-1) + s(i, j), H(i-1, j) + gap, H(i, j-1) + gap),
// the score being the largest H.  Tokens have the width of T and are
// compared for equality only; additions wrap in T (the width chosen from the
// score bound keeps every cell inside T).  Reach it only after the
// processor check of the build.
template <class T, template <class> class Ops>
int64_t diagonal_local_score(const std::make_unsigned_t<T> *query, uint64_t n,
                             const std::make_unsigned_t<T> *target, uint64_t m, T match,
                             T mismatch, T gap) {
    if (n == 0 || m == 0)
        return 0;
    return detail::diagonal_score<T, Ops, false>(query, n, target, m, match, mismatch, gap);
}

// H(i, 0) = gap x i, H(0, j) = gap x j,
// H(i, j) = max(H(i-1, j-1) + s(i, j), H(i-1, j) + gap, H(i, j-1) + gap),
// the score being H(n, m): the exact global linear-gap score for every sign
// of the scores.  Additions wrap in T; the width chosen from the score bound
// keeps every cell inside T.  Reach it only after the processor check.
template <class T, template <class> class Ops>
int64_t diagonal_global_score(const std::make_unsigned_t<T> *query, uint64_t n,
                              const std::make_unsigned_t<T> *target, uint64_t m, T match,
                              T mismatch, T gap) {
    using U = std::make_unsigned_t<T>;
    if (n == 0 || m == 0)
        return int64_t(T(U(uint64_t(U(gap)) * (n + m))));
    return detail::diagonal_score<T, Ops, true>(query, n, target, m, match, mismatch, gap);
}

QV_NAMESPACE_END
