// The Gotoh recurrence over a band of query rows, one anti-diagonal at a
// time with the cells of a diagonal as vectors: the cell work of the
// checkpointed affine traceback, for its forward pass (values, checkpoint
// rows, the local end cell) and for its block recomputation (direction
// bytes).
//
// Include the build's backend header first (see hirschberg.hpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "traceback/affine_cells.hpp"

QV_NAMESPACE_BEGIN

namespace checkpoint_detail {

using affine_traceback::add_inf;
using affine_traceback::border_gap;
using affine_traceback::kMinusInf;
using affine_traceback::Scores;

// Column 0 of query row i >= 1: H, F and the direction byte of the borders
// (global: a leading deletion run, open + (i - 1) x extend; local: 0 and no
// gap).
template <class T, bool global>
inline void row_border(uint64_t i, const Scores<T> &p, T &h, T &f, uint8_t &dir) {
    if constexpr (global) {
        h = f = border_gap(i, p);
        dir = i == 1 ? 2 : 6;
    } else {
        h = 0;
        f = kMinusInf<T>;
        dir = 0;
    }
}

// Tokens as lanes of T (equal ids, equal bit patterns): `count` query ids
// from `from`, and the whole target reversed.
template <class T>
std::vector<T> query_lanes(const uint8_t *query, uint64_t from, uint64_t count) {
    std::vector<T> v(count);
    for (uint64_t k = 0; k < count; ++k) v[k] = T(query[from + k]);
    return v;
}
template <class T>
std::vector<T> reversed_lanes(const uint8_t *target, uint64_t m) {
    std::vector<T> v(m);
    for (uint64_t k = 0; k < m; ++k) v[k] = T(target[m - 1 - k]);
    return v;
}

// Rotating diagonal buffers of a band of R rows: H of three diagonals, F and
// E of two, and the direction codes of one, each R + 1 cells.
template <class T>
struct DiagonalBuffers {
    std::vector<T> h0, h1, h2, f0, f1, e0, e1, code;
    explicit DiagonalBuffers(uint64_t cells)
        : h0(cells), h1(cells), h2(cells), f0(cells), f1(cells), e0(cells), e1(cells),
          code(cells) {}
};

// The band holds query rows r0 .. r0 + R; row r0 (h_top, f_top, columns
// 0..m) is given.  Band row k >= 1 reads query[r0 + k - 1] as qt[k - 1];
// rt is the target reversed (rt[x] = target[m - 1 - x]), so the target
// tokens of a diagonal run forwards too.  Diagonal d holds band rows
// lo = max(0, d - m) .. min(R, d); after it is computed, visit(d, lo, hi,
// H, F, code, diagonal max) sees its cells at index k - lo, where code holds
// the direction byte of every interior cell (only when `directions`) and the
// diagonal max is the largest interior H (minus infinity when there is none).
//
// Per cell (k, j), k, j >= 1:
//   F = max(F(k-1, j) + extend, H(k-1, j) + open), minus infinity kept,
//   E = max(E(k, j-1) + extend, H(k, j-1) + open),
//   H = max(H(k-1, j-1) + s, F, E), local: floored at 0.
// The direction byte follows from equalities on the vectors: the source is
// the first of diagonal, F, E that equals H (0 where a local H is 0), bit 2
// when the extension reaches the opening (F extended), bit 3 likewise for E.
template <class T, template <class> class Ops, bool global, bool directions, class Visit>
QV_SIMD_TARGET void affine_band_sweep(const T *qt, uint64_t R, const T *rt, uint64_t m,
                                      const Scores<T> &p, uint64_t r0, const T *h_top,
                                      const T *f_top, DiagonalBuffers<T> &buf, Visit &&visit) {
    using V = Ops<T>;
    static_assert(DiagonalVectorOps<V>, "an anti-diagonal ops type misses a member");
    using vec = typename V::vector;
    constexpr T inf = kMinusInf<T>;
    constexpr uint64_t lanes = V::lanes;
    const vec v_match = V::broadcast(p.match), v_mismatch = V::broadcast(p.mismatch);
    const vec v_open = V::broadcast(p.open), v_extend = V::broadcast(p.extend);
    const vec v_zero = V::zero(), v_one = V::broadcast(T(1)), v_two = V::broadcast(T(2)),
              v_three = V::broadcast(T(3)), v_four = V::broadcast(T(4)),
              v_eight = V::broadcast(T(8));
    T *h_older = buf.h0.data(), *h_old = buf.h1.data(), *h_cur = buf.h2.data();
    T *f_old = buf.f0.data(), *f_cur = buf.f1.data();
    T *e_old = buf.e0.data(), *e_cur = buf.e1.data();
    T *code = buf.code.data();
    for (uint64_t d = 0; d <= R + m; ++d) {
        const uint64_t lo = d > m ? d - m : 0, hi = std::min(R, d);
        const uint64_t lo1 = d >= 1 && d - 1 > m ? d - 1 - m : 0;
        const uint64_t lo2 = d >= 2 && d - 2 > m ? d - 2 - m : 0;
        if (lo == 0) {  // cell (0, d) of the given top row
            h_cur[0] = h_top[d];
            f_cur[0] = f_top[d];
            e_cur[0] = inf;
        }
        if (d >= 1 && d <= R) {  // cell (d, 0): the border of the mode
            uint8_t dir;
            row_border<T, global>(r0 + d, p, h_cur[d - lo], f_cur[d - lo], dir);
            e_cur[d - lo] = inf;
        }
        const uint64_t first = std::max<uint64_t>(1, lo);
        const uint64_t last = d >= 1 ? std::min<uint64_t>(R, d - 1) : 0;
        vec v_best = V::broadcast(inf);
        T best = inf;
        uint64_t k = first;
        for (; k + lanes - 1 <= last && k <= last; k += lanes) {
            const vec h_diag = V::load_unaligned(h_older + (k - 1 - lo2));
            const vec h_up = V::load_unaligned(h_old + (k - 1 - lo1));
            const vec f_up = V::load_unaligned(f_old + (k - 1 - lo1));
            const vec h_left = V::load_unaligned(h_old + (k - lo1));
            const vec e_left = V::load_unaligned(e_old + (k - lo1));
            const vec q = V::load_unaligned(qt + (k - 1));
            const vec t = V::load_unaligned(rt + (m - d + k));
            const vec fo = V::add(h_up, v_open), fx = V::add_keep_min(f_up, v_extend);
            const vec eo = V::add(h_left, v_open), ex = V::add_keep_min(e_left, v_extend);
            const vec f = V::max(fo, fx), e = V::max(eo, ex);
            const vec diag = V::add(h_diag, V::select_equal(q, t, v_match, v_mismatch));
            vec h = V::max(V::max(diag, f), e);
            if constexpr (!global)
                h = V::max(h, v_zero);
            v_best = V::max(v_best, h);
            V::store_unaligned(h_cur + (k - lo), h);
            V::store_unaligned(f_cur + (k - lo), f);
            V::store_unaligned(e_cur + (k - lo), e);
            if constexpr (directions) {
                vec src = V::select_equal(h, e, v_three, v_zero);
                src = V::select_equal(h, f, v_two, src);
                src = V::select_equal(h, diag, v_one, src);
                if constexpr (!global)
                    src = V::select_equal(h, v_zero, v_zero, src);
                src = V::add(src, V::select_equal(f, fx, v_four, v_zero));
                src = V::add(src, V::select_equal(e, ex, v_eight, v_zero));
                V::store_unaligned(code + (k - lo), src);
            }
        }
        for (; k <= last; ++k) {
            const T hup = h_old[k - 1 - lo1], hleft = h_old[k - lo1];
            const T fo = add_inf(hup, p.open), fx = add_inf(f_old[k - 1 - lo1], p.extend);
            const T eo = add_inf(hleft, p.open), ex = add_inf(e_old[k - lo1], p.extend);
            const T f = std::max(fo, fx), e = std::max(eo, ex);
            const T diag = add_inf(h_older[k - 1 - lo2],
                                   qt[k - 1] == rt[m - d + k] ? p.match : p.mismatch);
            T h = std::max(std::max(diag, f), e);
            if constexpr (!global)
                h = std::max(h, T(0));
            best = std::max(best, h);
            h_cur[k - lo] = h;
            f_cur[k - lo] = f;
            e_cur[k - lo] = e;
            if constexpr (directions) {
                T src = h == diag ? 1 : h == f ? 2 : 3;
                if (!global && h == 0)
                    src = 0;
                code[k - lo] = T(src + (f == fx ? 4 : 0) + (e == ex ? 8 : 0));
            }
        }
        best = std::max(best, V::horizontal_max(v_best));
        visit(d, lo, hi, (const T *)h_cur, (const T *)f_cur, (const T *)code, best);
        T *spare = h_older;
        h_older = h_old;
        h_old = h_cur;
        h_cur = spare;
        std::swap(f_old, f_cur);
        std::swap(e_old, e_cur);
    }
}

// The cells of a strip's last row (row `band` of the strip) on diagonal d,
// whose cells lo .. hi are h and f, into the next strip's top rows.
template <class T>
__attribute__((always_inline)) inline void keep_last_row(uint64_t d, uint64_t lo, uint64_t hi, uint64_t band, const T *h,
                          const T *f, T *h_next, T *f_next) {
    if (hi == band && d >= band) {
        h_next[d - band] = h[band - lo];
        f_next[d - band] = f[band - lo];
    }
}

// The forward pass over query rows 1 .. n in strips of rows, each swept by
// diagonals from the last row of the strip above: the diagonal buffers stay
// a few kilobytes, in the first-level cache, however long the sequences
// are.  h_top and f_top (m + 1 cells) hold row 0 on entry and row n on
// return; visit(r0, d, lo, hi, h, f, top) sees every diagonal of the strip
// of rows r0 + 1 .. r0 + band, as affine_band_sweep passes them (an
// always-inline visitor keeps the sweep's inner loop free of calls).
template <class T, template <class> class Ops, bool global, class Visit>
void sweep_row_strips(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                      const Scores<T> &p, std::vector<T> &h_top, std::vector<T> &f_top,
                      Visit &&visit) {
    const uint64_t strip_rows = 16 * Ops<T>::lanes;
    const std::vector<T> rt = reversed_lanes<T>(target, m);
    DiagonalBuffers<T> buf(std::min(strip_rows, m) + 1);
    std::vector<T> h_next(m + 1), f_next(m + 1);
    for (uint64_t r0 = 0; r0 < n; r0 += strip_rows) {
        const uint64_t band = std::min(strip_rows, n - r0);
        const std::vector<T> qt = query_lanes<T>(query, r0, band);
        affine_band_sweep<T, Ops, global, false>(
            qt.data(), band, rt.data(), m, p, r0, h_top.data(), f_top.data(), buf,
            [&](uint64_t d, uint64_t lo, uint64_t hi, const T *h, const T *f, const T *,
                T top) __attribute__((always_inline)) {
                keep_last_row(d, lo, hi, band, h, f, h_next.data(), f_next.data());
                visit(r0, d, lo, hi, h, f, top);
            });
        h_top.swap(h_next);
        f_top.swap(f_next);
    }
}

}  // namespace checkpoint_detail

QV_NAMESPACE_END
