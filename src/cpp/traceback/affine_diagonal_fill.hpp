// The affine band and full-matrix fill on anti-diagonal vectors: the fill
// and band policies of the affine tracebacks for builds with vector
// operations.  Anti-diagonal d holds the cells of rows lo(d) = max(0, d - m,
// ceil((d - w) / 2)) .. hi(d) = min(n, d, floor((d + w) / 2)), consecutive
// rows, so a vector's worth of cells is computed at a time; a half-width of
// n + m covers the whole matrix.  The cells and direction bytes are those of
// the row-order fill (the source is the first of diagonal, F, E that equals
// H, which is the strict-greater rule; an extension bit is set where the
// extension reaches the opening); the walk reads them diagonal by diagonal
// through the accessor.
// Reach it only after the processor check.  Include the build's backend
// header first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "traceback/affine_full_traceback.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "traceback/profile_traceback.hpp"

QV_NAMESPACE_BEGIN

namespace affine_traceback {

// The first and last row of anti-diagonal d inside the grid and the band.
inline uint64_t band_low(uint64_t d, uint64_t m, uint64_t w) {
    const uint64_t grid = d > m ? d - m : 0;
    const uint64_t band = d > w ? (d - w + 1) / 2 : 0;
    return std::max(grid, band);
}
inline uint64_t band_high(uint64_t d, uint64_t n, uint64_t w) {
    return std::min(std::min(n, d), (d + w) / 2);
}

// The bytes of a band of half-width w by anti-diagonal and its end cell.
template <class T>
struct BandFill {
    std::unique_ptr<uint8_t[]> bytes;
    std::vector<uint64_t> start;
    uint64_t m = 0, w = 0;
    End<T> end;
    uint8_t operator()(uint64_t i, uint64_t j) const {
        const uint64_t d = i + j;
        return bytes[start[d] + (i - band_low(d, m, w))];
    }
};

// The sweep.  Values live at slot i + 1 of three H, two F and two E
// diagonals of `cells` values each (n + 3 + lanes, all minus infinity at
// first); the slots next to a diagonal's rows hold minus infinity, so a
// neighbour outside the band reads minus infinity as in the row-order band
// (every neighbour of a band cell lies within one row of its diagonal's
// range).  Nothing is allocated or constructed here, so the target region
// holds no compiler-made wide copies or clears.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET void sweep_band(const T *qt, uint64_t n, const T *rt, uint64_t m,
                               const Scores<T> &p, uint64_t w, const uint64_t *start,
                               uint8_t *bytes, T *store, uint64_t cells, End<T> &best) {
    using V = Ops<T>;
    static_assert(TracebackVectorOps<V>, "a traceback ops type misses a member");
    using vec = typename V::vector;
    constexpr uint64_t lanes = V::lanes;
    constexpr T inf = kMinusInf<T>;
    const uint64_t diagonals = n + m + 1;
    T *h_older = store, *h_old = h_older + cells, *h_cur = h_old + cells;
    T *f_old = h_cur + cells, *f_cur = f_old + cells;
    T *e_old = f_cur + cells, *e_cur = e_old + cells;
    const vec v_match = V::broadcast(p.match), v_mismatch = V::broadcast(p.mismatch);
    const vec v_open = V::broadcast(p.open), v_extend = V::broadcast(p.extend);
    const vec v_zero = V::zero(), v_one = V::broadcast(T(1)), v_two = V::broadcast(T(2)),
              v_three = V::broadcast(T(3)), v_four = V::broadcast(T(4)),
              v_eight = V::broadcast(T(8));
    for (uint64_t d = 0; d < diagonals; ++d) {
        const uint64_t lo = band_low(d, m, w), hi = band_high(d, n, w);
        uint8_t *const row = bytes + start[d] - lo;  // row[i]: the byte of (i, d - i)
        const uint64_t first = std::max<uint64_t>(1, lo);
        const uint64_t last = d >= 1 ? std::min(hi, d - 1) : 0;
        vec v_top = V::broadcast(inf);
        uint64_t i = first;
        for (; i <= last; i += lanes) {
            const vec h_diag = V::load_unaligned(h_older + i);  // slot (i - 1) + 1
            const vec h_up = V::load_unaligned(h_old + i);
            const vec f_up = V::load_unaligned(f_old + i);
            const vec h_left = V::load_unaligned(h_old + i + 1);
            const vec e_left = V::load_unaligned(e_old + i + 1);
            const vec q = V::load_unaligned(qt + (i - 1));
            const vec t = V::load_unaligned(rt + (m - d + i));
            const vec fo = V::add_keep_min(h_up, v_open), fx = V::add_keep_min(f_up, v_extend);
            const vec eo = V::add_keep_min(h_left, v_open);
            const vec ex = V::add_keep_min(e_left, v_extend);
            const vec f = V::max(fo, fx), e = V::max(eo, ex);
            const vec diag = V::add(h_diag, V::select_equal(q, t, v_match, v_mismatch));
            vec h = V::max(V::max(diag, f), e);
            if constexpr (local)
                h = V::max(h, v_zero);
            vec src = V::select_equal(h, e, v_three, v_zero);
            src = V::select_equal(h, f, v_two, src);
            src = V::select_equal(h, diag, v_one, src);
            if constexpr (local) {
                src = V::select_equal(h, v_zero, v_zero, src);
                if (i + lanes - 1 <= last)
                    v_top = V::max(v_top, h);
            }
            src = V::add(src, V::select_equal(f, fx, v_four, v_zero));
            src = V::add(src, V::select_equal(e, ex, v_eight, v_zero));
            V::store_unaligned(h_cur + i + 1, h);
            V::store_unaligned(f_cur + i + 1, f);
            V::store_unaligned(e_cur + i + 1, e);
            V::store_low_bytes(row + i, src);
        }
        // The border cells and the guards after the vectors, which may have
        // run over them.
        if (lo == 0) {  // (0, d)
            h_cur[1] = local || d == 0 ? T(0) : border_gap(d, p);
            f_cur[1] = e_cur[1] = inf;
            row[0] = local || d == 0 ? 0 : d == 1 ? 3 : 3 | kInsertionExtends;
        }
        if (d >= 1 && d == hi && d <= n && d <= w) {  // (d, 0)
            h_cur[d + 1] = local ? T(0) : border_gap(d, p);
            f_cur[d + 1] = local ? inf : h_cur[d + 1];
            e_cur[d + 1] = inf;
            row[d] = local ? 0 : d == 1 ? 2 : 2 | kDeletionExtends;
        }
        h_cur[lo] = f_cur[lo] = e_cur[lo] = inf;                 // slot of row lo - 1
        h_cur[hi + 2] = f_cur[hi + 2] = e_cur[hi + 2] = inf;     // slot of row hi + 1
        if constexpr (local) {
            T top = V::horizontal_max(v_top);
            const uint64_t full_end = last >= first ? first + (last + 1 - first) / lanes * lanes
                                                    : first;
            for (uint64_t r = full_end; r <= last; ++r)
                top = std::max(top, h_cur[r + 1]);
            if (last >= first && top > 0 && top >= best.score) {
                uint64_t r = first;
                while (h_cur[r + 1] != top) ++r;
                if (top > best.score || r < best.i) {
                    best.score = top;
                    best.i = r;
                    best.j = d - r;
                }
            }
        } else if (d == n + m) {
            best.score = h_cur[n + 1];
            best.i = n;
            best.j = m;
        }
        T *spare = h_older;
        h_older = h_old;
        h_old = h_cur;
        h_cur = spare;
        std::swap(f_old, f_cur);
        std::swap(e_old, e_cur);
    }
}

// The band's storage, then the sweep.
template <class T, template <class> class Ops, bool local>
BandFill<T> fill_band_vector(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                             const Scores<T> &p, uint64_t w) {
    constexpr uint64_t lanes = Ops<T>::lanes;
    const uint64_t diagonals = n + m + 1;
    BandFill<T> out;
    out.m = m;
    out.w = w;
    out.start.resize(diagonals + 1);
    for (uint64_t d = 0; d < diagonals; ++d)
        out.start[d + 1] = out.start[d] + (band_high(d, n, w) + 1 - band_low(d, m, w));
    out.bytes.reset(new uint8_t[out.start[diagonals] + lanes]);
    std::vector<T> qt(n + lanes), rt(m + lanes);
    for (uint64_t k = 0; k < n; ++k) qt[k] = T(query[k]);
    for (uint64_t k = 0; k < m; ++k) rt[k] = T(target[m - 1 - k]);
    const uint64_t cells = n + 3 + lanes;
    std::vector<T> store(7 * cells, kMinusInf<T>);
    sweep_band<T, Ops, local>(qt.data(), n, rt.data(), m, p, w, out.start.data(),
                              out.bytes.get(), store.data(), cells, out.end);
    return out;
}

// The band attempt: no value when its end score differs from `score` or
// its walk leaves the band.  `reached` (when given) receives the band's
// end score.
template <class T, template <class> class Ops, bool local>
std::optional<AffineTraceResult> banded_vector(const uint8_t *query, uint64_t n,
                                               const uint8_t *target, uint64_t m,
                                               const Scores<T> &p, int64_t score, uint64_t w,
                                               int64_t *reached = nullptr) {
    const BandFill<T> fill = fill_band_vector<T, Ops, local>(query, n, target, m, p, w);
    const End<T> &best = fill.end;
    if (reached != nullptr)
        *reached = int64_t(best.score);
    if constexpr (!local)
        if (best.score == kMinusInf<T>)
            return std::nullopt;
    if (int64_t(best.score) != score)
        return std::nullopt;
    RunSink sink;
    uint64_t i = best.i, j = best.j;
    if (!walk<local>(fill, query, target, i, j, w, sink))
        return std::nullopt;
    AffineTraceResult r;
    r.cigar = sink.take();
    r.score = int64_t(best.score);
    r.query_start = i;
    r.query_end = best.i;
    r.target_start = j;
    r.target_end = best.j;
    return r;
}

// The full matrix: the band fill with a half-width that covers every
// cell (w = n + m), walked without band checks.
template <template <class> class Ops>
struct DiagonalVectorFill {
    template <class T, bool local>
    static BandFill<T> run(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                           const Scores<T> &p) {
        direction_bytes(n, m);  // a matrix out of reach raises before any allocation
        return fill_band_vector<T, Ops, local>(query, n, target, m, p, n + m);
    }
};

template <template <class> class Ops>
struct DiagonalVectorBand {
    template <class T, bool local>
    static std::optional<AffineTraceResult> run(const uint8_t *query, uint64_t n,
                                                const uint8_t *target, uint64_t m,
                                                const Scores<T> &p, int64_t score, uint64_t w,
                                                int64_t *reached = nullptr) {
        return banded_vector<T, Ops, local>(query, n, target, m, p, score, w, reached);
    }
};

}  // namespace affine_traceback

// The full-matrix affine tracebacks of affine_full_traceback.hpp on the
// anti-diagonal fill: the same records.
template <class T, template <class> class Ops>
AlignmentPath local_affine_traceback_full_path_on(const uint8_t *query, uint64_t n,
                                                  const uint8_t *target, uint64_t m, T match,
                                                  T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_path<T, true, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

template <class T, template <class> class Ops>
AlignmentPath global_affine_traceback_full_path_on(const uint8_t *query, uint64_t n,
                                                   const uint8_t *target, uint64_t m, T match,
                                                   T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_path<T, false, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

template <class T, template <class> class Ops>
AffineTraceResult local_affine_traceback_full_on(const uint8_t *query, uint64_t n,
                                                 const uint8_t *target, uint64_t m, T match,
                                                 T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_result<T, true, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

template <class T, template <class> class Ops>
AffineTraceResult global_affine_traceback_full_on(const uint8_t *query, uint64_t n,
                                                  const uint8_t *target, uint64_t m, T match,
                                                  T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_result<T, false, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

QV_NAMESPACE_END
