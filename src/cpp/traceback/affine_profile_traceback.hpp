// Affine-gap tracebacks that know the optimal score: a band around the main
// diagonal first, accepted only when it reproduces the known score, else the
// full matrix (traceback/affine_full_traceback.hpp, whose cell recurrence,
// direction bytes and walk the band shares); and the global end-score pass
// for a caller without a score.  Scalar, one cell at a time, templates over
// the cell type only.
//
// Band: M = max(n, m), base half-width b = 32 below M = 512, else
// min(M / 16, 128); w = b + |n - m|.  Row i computes the columns with
// |i - j| <= w; row 0 and column 0 belong to the band up to w; every cell
// outside counts as minus infinity.  The band is tried only when w < M.
// The band keeps the direction bytes of its own 2w + 1 diagonals only
// ((n + 1) x (2w + 1) bytes, not cleared): the walk checks every cell it
// visits before it reads a byte, so it reads no other, and the results are
// those of a full-size matrix written in the band.
//
// When that band misses, two smaller fills still trace what the full
// matrix traces, ties included, before the full matrix itself:
// global_band_half_width (global) and end_region (local) below.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "traceback/affine_full_traceback.hpp"

QV_NAMESPACE_BEGIN

namespace affine_traceback {

// The half-width of the band for an n x m pair, or no value when the band
// would cover the whole matrix (w >= max(n, m)).
inline std::optional<uint64_t> band_half_width(uint64_t n, uint64_t m) {
    const uint64_t big = std::max(n, m);
    const uint64_t base = big < 512 ? 32 : std::min<uint64_t>(big / 16, 128);
    const uint64_t w = base + (n > m ? n - m : m - n);
    if (w >= big)
        return std::nullopt;
    return w;
}

// The banded fill and walk.  No value: the band's end score differs from
// `score`, or a walk guard fired.  `reached` (when given) receives the
// band's end score.
template <class T, bool local>
std::optional<AffineTraceResult> banded(const uint8_t *query, uint64_t n, const uint8_t *target,
                                        uint64_t m, const Scores<T> &p, int64_t score,
                                        uint64_t w, int64_t *reached = nullptr) {
    const uint64_t stride = 2 * w + 1;  // w < max(n, m): no overflow
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(n + 1, stride, &bytes) || bytes > kMaxDirectionBytes)
        throw std::bad_alloc();
    const std::unique_ptr<uint8_t[]> owned(new uint8_t[bytes]);
    uint8_t *const dirs = owned.get();
    // Cell (i, j) of the band at dirs[i x stride + j + w - i], that is
    // dirs[2wi + w + j].
    auto row_of = [&](uint64_t i) { return dirs + (2 * w * i + w); };
    Rows<T> rows(m);
    uint8_t *const row0 = row_of(0);
    rows.h_prev[0] = 0;
    row0[0] = 0;
    for (uint64_t j = 1; j <= std::min(m, w); ++j) {
        if constexpr (local) {
            rows.h_prev[j] = 0;
            row0[j] = 0;
        } else {
            rows.h_prev[j] = border_gap(j, p);
            row0[j] = j == 1 ? 3 : 3 | kInsertionExtends;
        }
    }
    End<T> best;
    for (uint64_t i = 1; i <= n; ++i) {
        const uint64_t lo = i > w ? i - w : 1;
        const uint64_t hi = std::min(m, i + w);
        // The computed span, its left neighbour and the right neighbour
        // that the next row reads from above.
        std::fill(rows.h_cur.begin() + (lo - 1), rows.h_cur.begin() + (std::min(hi + 1, m) + 1),
                  kMinusInf<T>);
        std::fill(rows.f_cur.begin() + (lo - 1), rows.f_cur.begin() + (std::min(hi + 1, m) + 1),
                  kMinusInf<T>);
        uint8_t *const row_dirs = row_of(i);
        if (i <= w) {
            if constexpr (local) {
                rows.h_cur[0] = 0;
                row_dirs[0] = 0;
            } else {
                rows.h_cur[0] = rows.f_cur[0] = border_gap(i, p);
                row_dirs[0] = i == 1 ? 2 : 2 | kDeletionExtends;
            }
        }
        fill_row<T, local>(query, target, i, lo, hi, p, rows, row_dirs, best);
        rows.swap();
    }
    if constexpr (!local) {
        best.score = rows.h_prev[m];
        best.i = n;
        best.j = m;
    }
    if (reached != nullptr)
        *reached = int64_t(best.score);
    if constexpr (!local)
        if (best.score == kMinusInf<T>)
            return std::nullopt;
    if (int64_t(best.score) != score)
        return std::nullopt;
    RunSink sink;
    uint64_t i = best.i, j = best.j;
    const auto byte = [&](uint64_t r, uint64_t c) { return dirs[2 * w * r + w + c]; };
    if (!walk<local>(byte, query, target, i, j, w, sink))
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

// The scalar band, as a policy of the dispatchers.
struct RowBand {
    template <class T, bool local>
    static std::optional<AffineTraceResult> run(const uint8_t *query, uint64_t n,
                                                const uint8_t *target, uint64_t m,
                                                const Scores<T> &p, int64_t score, uint64_t w,
                                                int64_t *reached = nullptr) {
        return banded<T, local>(query, n, target, m, p, score, w, reached);
    }
};

// The banded attempt: a local score below 1 is the empty result at once;
// no value when the band would cover the matrix.  A matrix beyond reach
// raises before anything is allocated.
// `reached` (when given) receives the band's end score when it ran.
template <class T, bool local, class Band>
std::optional<AffineTraceResult> band_attempt(const uint8_t *query, uint64_t n,
                                              const uint8_t *target, uint64_t m,
                                              const Scores<T> &p, int64_t score,
                                              int64_t *reached = nullptr) {
    if (local && score < 1)
        return AffineTraceResult{};
    const std::optional<uint64_t> w = band_half_width(n, m);
    if (!w)
        return std::nullopt;
    direction_bytes(n, m);
    return Band::template run<T, local>(query, n, target, m, p, score, *w, reached);
}

// The band of every optimal global alignment, from the exact score S.  A
// gap symbol scores open or extend, at most g = max(open, extend), so an
// alignment of prefixes of lengths i and j with d diagonal steps scores at
// most d x smax + (i + j - 2d) x g (smax = max(match, mismatch)), at most
// min(i, j) x smax + |i - j| x g when smax - 2g > 0; with the same for the
// suffixes, a cell on diagonal k = j - i lies on an alignment of at most
//   U(k) = (min(n, m) - over(k)) x smax + (|n - m| + 2 over(k)) x g,
// over(k) the distance of k from [min(0, m - n), max(0, m - n)].  The cells
// with U(k) >= S hold every optimal alignment: |j - i| <= |n - m| + extra,
// extra = floor((U(0) - S) / (smax - 2g)).  Filled with every other cell
// at minus infinity, each banded value is some alignment's score, so at
// most the full one, and a cell state on an optimal alignment keeps its
// full value (its optimal prefixes are optimal alignments' prefixes, inside
// the band).  The walk from (n, m) visits only such states and takes a
// candidate only when it equals the state's value: one that does is exact
// in both fills, one that does not is strictly below in the full fill and
// so in the band; the candidates that win, the tie order's choice among
// them and the extension bits are the same.  No value when g > 0,
// smax - 2g <= 0 or the band covers the matrix.
template <class T>
std::optional<uint64_t> global_band_half_width(uint64_t n, uint64_t m, const Scores<T> &p,
                                               int64_t score) {
    const __int128 g = std::max<int64_t>(p.open, p.extend);
    const __int128 smax = std::max<int64_t>(p.match, p.mismatch);
    const __int128 slope = smax - 2 * g;
    if (g > 0 || slope <= 0)
        return std::nullopt;
    const uint64_t delta = n > m ? n - m : m - n;
    const __int128 top = __int128(std::min(n, m)) * smax + __int128(delta) * g;
    const __int128 w = __int128(delta) + (top > score ? (top - score) / slope : 0);
    if (w >= __int128(std::max(n, m)))
        return std::nullopt;
    return uint64_t(w);
}

// Where the local alignment of the known score ends: the first cell in
// row-major order with that H (the full fill's best-cell rule), and the
// best H of every row 0 .. i and column 0 .. j over those rows
// (row_best[0] = col_best[0] = 0; a column best may be any bound above it).
struct LocalEnd {
    uint64_t i = 0, j = 0;
    std::vector<int64_t> row_best, col_best;
    int64_t score = 0;  // H at the end cell
};

// The end-cell policy of builds without one: the full matrix follows.
struct NoEnd {
    template <class T>
    static std::optional<LocalEnd> find(const uint8_t *, uint64_t, const uint8_t *, uint64_t,
                                        const Scores<T> &, int64_t) {
        return std::nullopt;
    }
};

// Below this many cells the full matrix costs less than finding the end.
inline constexpr uint64_t kEndBoxCells = uint64_t(1) << 12;

// Whether the optimal local alignments are likely to span much of the
// matrix, where the box saves little and its passes cost more than that:
// the diagonal band (whose best was `reached`) already holds half the score,
// and the score reaches a 32nd of what the shorter side could score at
// most (random pairs under scores whose alignments grow with the length).
// Only a choice of route; every route gives the same text.
template <class T>
bool long_alignment(uint64_t n, uint64_t m, const Scores<T> &p, int64_t score, int64_t reached) {
    const __int128 smax = std::max<int64_t>(p.match, p.mismatch);
    return 2 * __int128(reached) >= score &&
           32 * __int128(score) >= smax * __int128(std::min(n, m));
}

// The cells the local walk can visit, from the end cell (ei, ej) of the
// known score S.  Nothing after the end in row-major order matters: a
// cell's value depends only on cells above and left of it, the walk moves
// only up and left, and every cell before the end holds less than S.
//
// The region.  Let A be an optimal alignment ending at the end, and y a
// point of it (row i, column j, i <= ei, j <= ej).  A splits there into P
// (ending at y) and Q (from y to the end), each scored on its own: where y
// cuts a gap run, Q's first gap symbol, an extension in A, becomes an
// opening, so score(P) + score(Q) = S + delta with delta 0 or
// open - extend, at least t = min(0, open - extend).  P is a local
// alignment ending in cell y, so score(P) <= H(y) <= min(B(i), C(j)), the
// best H of row i and of column j (rows up to ei).  Hence
//   score(Q) >= S + t - min(B(i), C(j)),
// and S - min(B(i), C(j)) where y cuts no gap run (delta = 0).
// The reverse recurrence from the end (RH(ei, ej) = 0),
//   RF(i, j) = max(RF(i+1, j) + extend, RH(i+1, j) + open)
//   RE(i, j) = max(RE(i, j+1) + extend, RH(i, j+1) + open)
//   RH(i, j) = max(RH(i+1, j+1) + s(i+1, j+1), RF(i, j), RE(i, j)),
// holds in each state at least the score of every suffix of an alignment
// that leaves y in it.  The recurrence reads RH(y) only where the path
// leaving y starts afresh (a diagonal step, or a gap whose next symbol
// towards the start is an opening in A), where delta = 0; it reads RF and
// RE where it extends a run, which may cut one.  So dropping (to minus
// infinity) every RH below S - min(B(i), C(j)) and every RF, RE below
// S + t - min(B(i), C(j)) keeps, by induction from the end, a value of at
// least score(Q) in the state each such A is in at each of its points: all
// of them stay in the kept region (a point with some state kept), which the
// pass sweeps row by row upwards and stops when a row keeps nothing.
//
// Why the box traces what the full matrix traces.  Let the box span rows
// top - 1 .. ei and columns left - 1 .. ej (not below 0), top and left the
// least row and column of a kept point, and fill it as a local problem of
// its own (or a band of it holding the kept points' diagonals, every other
// cell at minus infinity).  Each box value is the score of some local
// alignment (or 0), at most the full one.  A cell state on an optimal
// alignment ending at the end keeps its full value: its optimal prefixes
// end optimal alignments there, so they lie among the kept points, inside
// the box's interior (or on the matrix border, a border in both fills).
// From there the argument of the band above applies: the walk visits only
// such states, and the candidates equal to a state's value, so the source,
// the tie order's choice and the extension bits, are the same in both
// fills; a start cell (H = 0) is a stop cell in both.  The box's own best
// cell is the end: every other box cell lies before it in row-major order,
// where the full values, and so the box values, are below S.
//
// No value when the pass would visit more than `budget` cells.
//
// The pass's RH is exact at the start (i, j) of every optimal alignment
// ending at the end (its whole path is kept), where it equals S; every
// other RH is at most the best suffix score.  So `start`, the first cell
// of the sweep (rows upwards, each right to left) other than row ei and
// column ej with RH = S, is the start with the latest row, then column:
// where the shortest window holding an optimal alignment begins.
struct EndRegion {
    uint64_t top = 0, left = 0;
    int64_t low = 0, high = 0;  // the kept points' diagonals j - i
    std::optional<std::pair<uint64_t, uint64_t>> start;
};

template <class T>
std::optional<EndRegion> end_region(const uint8_t *query, const uint8_t *target,
                                    const LocalEnd &end, const Scores<T> &p, int64_t score,
                                    uint64_t budget) {
    // Below every floor (at least min(0, open - extend) - S) even after one
    // more score is added; every dropped value is reset to it exactly.
    constexpr int64_t dead = std::numeric_limits<int64_t>::min() / 4;
    const int64_t open = p.open, extend = p.extend;
    const int64_t sub[2] = {int64_t(p.mismatch), int64_t(p.match)};
    const int64_t slack = std::min<int64_t>(0, open - extend);
    const uint64_t ei = end.i, ej = end.j;
    std::vector<int64_t> col_floor(ej + 1);
    for (uint64_t j = 0; j <= ej; ++j)
        col_floor[j] = score + slack - end.col_best[j];
    // Index ej + 1 stays dead: the diagonal input of column ej.
    std::vector<int64_t> h_next(ej + 2, dead), f_next(ej + 2, dead), h_row(ej + 2, dead),
        f_row(ej + 2, dead);
    EndRegion out{ei, ej, int64_t(ej) - int64_t(ei), int64_t(ej) - int64_t(ei), std::nullopt};
    auto keep_row = [&](uint64_t i, uint64_t lo, uint64_t hi) {
        out.top = i;
        out.left = std::min(out.left, lo);
        out.low = std::min(out.low, int64_t(lo) - int64_t(i));
        out.high = std::max(out.high, int64_t(hi) - int64_t(i));
    };
    // Row ei: the end, then insertions to its left.  gap_floor: the floor
    // of the gap states; an H value needs |t| more.
    uint64_t lo = ej, hi = ej;
    h_next[ej] = 0;
    {
        const int64_t row_floor = score + slack - end.row_best[ei];
        int64_t e = dead, h = 0;
        for (uint64_t j = ej; j-- > 0;) {
            const int64_t gap_floor = std::max(row_floor, col_floor[j]);
            e = std::max(e + extend, h + open);
            if (e < gap_floor)
                break;
            h = h_next[j] = e >= gap_floor - slack ? e : dead;
            lo = j;
        }
        keep_row(ei, lo, hi);
    }
    uint64_t visited = ej - lo + 1;
    for (uint64_t i = ei; i-- > 0;) {
        const int64_t row_floor = score + slack - end.row_best[i];
        const uint8_t a = query[i];
        int64_t e = dead, h_right = dead;
        uint64_t new_lo = UINT64_MAX, new_hi = 0;
        // Columns hi .. lo read the row below inside its kept span (and the
        // dead cell right of it); column ej has no diagonal input.
        uint64_t j = hi + 1;
        while (j-- > lo) {
            const int64_t diag = j < ej ? h_next[j + 1] + sub[a == target[j]] : dead;
            int64_t f = std::max(f_next[j] + extend, h_next[j] + open);
            e = std::max(e + extend, h_right + open);
            const int64_t gap_floor = std::max(row_floor, col_floor[j]);
            int64_t h = std::max(diag, std::max(f, e));
            f = f >= gap_floor ? f : dead;
            e = e >= gap_floor ? e : dead;
            h = h >= gap_floor - slack ? h : dead;
            f_row[j] = f;
            h_row[j] = h;
            h_right = h;
            if (h == score && j < ej && !out.start)
                out.start = std::pair{i, j};
            if ((h != dead) | (f != dead) | (e != dead)) {  // some state kept
                new_hi = std::max(new_hi, j);
                new_lo = j;
            }
        }
        // Left of the span: the diagonal input of column lo - 1, then
        // insertions only.
        for (j = lo; j-- > 0;) {
            const int64_t diag = j + 1 == lo ? h_next[lo] + sub[a == target[j]] : dead;
            e = std::max(e + extend, h_right + open);
            const int64_t gap_floor = std::max(row_floor, col_floor[j]);
            e = e >= gap_floor ? e : dead;
            int64_t h = std::max(diag, e);
            h = h >= gap_floor - slack ? h : dead;
            f_row[j] = dead;
            h_row[j] = h;
            h_right = h;
            if (h == score && !out.start)
                out.start = std::pair{i, j};
            if (h == dead && e == dead)
                break;
            new_hi = std::max(new_hi, j);
            new_lo = j;
        }
        visited += hi + 1 - (j == UINT64_MAX ? 0 : j);
        if (visited > budget)
            return std::nullopt;
        if (new_lo == UINT64_MAX)
            break;
        keep_row(i, new_lo, new_hi);
        h_row[new_hi + 1] = dead;
        lo = new_lo;
        hi = new_hi;
        h_next.swap(h_row);
        f_next.swap(f_row);
    }
    return out;
}

// The box of end_region: rows top .. end.i and columns left .. end.j (top
// and left one before the least kept row and column, not below 0), and the
// kept diagonals j - i in the box's own coordinates; the whole rectangle up
// to the end, with no diagonals, when the region pass gives up.  The end
// is a kept point, so top < end.i and left < end.j.
struct EndFrame {
    uint64_t top = 0, left = 0;
    std::optional<std::pair<int64_t, int64_t>> diagonals;
    std::optional<std::pair<uint64_t, uint64_t>> start;  // EndRegion's
};

template <class T>
EndFrame end_frame(const uint8_t *query, const uint8_t *target, const LocalEnd &end,
                   const Scores<T> &p, int64_t score) {
    EndFrame f;
    if (const std::optional<EndRegion> region =
            end_region<T>(query, target, end, p, score, (end.i + 1) * (end.j + 1) / 16)) {
        f.top = region->top > 0 ? region->top - 1 : 0;
        f.left = region->left > 0 ? region->left - 1 : 0;
        const int64_t shift = int64_t(f.left) - int64_t(f.top);
        f.diagonals = std::pair{region->low - shift, region->high - shift};
        f.start = region->start;
    }
    return f;
}

// The local traceback from a known end cell on the box of end_frame,
// banded (centred on the box's main diagonal) when the kept diagonals leave
// room.  No value when the box does not reproduce the end and the score (a
// broken promise: the full matrix follows).
template <class T, class Fill, class Band>
std::optional<AffineTraceResult> end_box(const uint8_t *query, const uint8_t *target,
                                         const Scores<T> &p, int64_t score,
                                         const LocalEnd &end) {
    const uint64_t ei = end.i, ej = end.j;
    const EndFrame frame = end_frame<T>(query, target, end, p, score);
    const uint64_t top = frame.top, left = frame.left;
    std::optional<uint64_t> w;
    if (frame.diagonals)
        w = uint64_t(std::max<int64_t>({0, -frame.diagonals->first, frame.diagonals->second}));
    const uint64_t bn = ei - top, bm = ej - left;
    std::optional<AffineTraceResult> r;
    if (w && *w < std::max(bn, bm))
        r = Band::template run<T, true>(query + top, bn, target + left, bm, p, score, *w);
    else
        r = full_result<T, true, Fill>(query + top, bn, target + left, bm, p);
    if (!r || r->score != score || r->query_end != bn || r->target_end != bm)
        return std::nullopt;
    r->query_start += top;
    r->query_end += top;
    r->target_start += left;
    r->target_end += left;
    return r;
}

}  // namespace affine_traceback

// The banded local attempt: the empty result at once for a score below 1;
// no value when the band covers the matrix, misses the score, or its walk
// leaves the band.
template <class T>
std::optional<AffineTraceResult> local_affine_traceback_banded(
    const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m, T match, T mismatch,
    T gap_open, T gap_extend, int64_t score) {
    return affine_traceback::band_attempt<T, true, affine_traceback::RowBand>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend}, score);
}

// The banded global attempt: accepted when H(n, m) of the band equals score.
template <class T>
std::optional<AffineTraceResult> global_affine_traceback_banded(
    const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m, T match, T mismatch,
    T gap_open, T gap_extend, int64_t score) {
    return affine_traceback::band_attempt<T, false, affine_traceback::RowBand>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend}, score);
}

// The exact global affine score H(n, m) over rolling rows, no directions.
template <class T>
int64_t global_affine_end_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                uint64_t m, T match, T mismatch, T gap_open, T gap_extend) {
    using namespace affine_traceback;
    const Scores<T> p{match, mismatch, gap_open, gap_extend};
    Rows<T> rows(m);
    rows.h_prev[0] = 0;
    for (uint64_t j = 1; j <= m; ++j)
        rows.h_prev[j] = border_gap(j, p);
    for (uint64_t i = 1; i <= n; ++i) {
        rows.h_cur[0] = rows.f_cur[0] = border_gap(i, p);
        T e = kMinusInf<T>;
        T h_left = rows.h_cur[0];
        const uint8_t q = query[i - 1];
        for (uint64_t j = 1; j <= m; ++j) {
            const T f_open = add_inf(rows.h_prev[j], p.open);
            const T f_ext = add_inf(rows.f_prev[j], p.extend);
            const T f = f_ext >= f_open ? f_ext : f_open;
            const T e_open = add_inf(h_left, p.open);
            const T e_ext = add_inf(e, p.extend);
            e = e_ext >= e_open ? e_ext : e_open;
            T h = add_inf(rows.h_prev[j - 1], q == target[j - 1] ? p.match : p.mismatch);
            h = std::max(h, std::max(f, e));
            rows.h_cur[j] = h;
            rows.f_cur[j] = f;
            h_left = h;
        }
        rows.swap();
    }
    return int64_t(rows.h_prev[m]);
}

// The local traceback with a known score (computed here when absent): the
// band, else the full matrix, which then reports its own best score.
// Fill and Band: the policies of the full-matrix fallback and of the band
// (row order by default; affine_diagonal_fill.hpp has the vector ones).
// End: the end-cell policy (affine_traceback::NoEnd, or local_affine_end.hpp's
// striped one), whose cell lets the box of end_box replace the full matrix.
template <class T, class Fill = affine_traceback::RowFill,
          class Band = affine_traceback::RowBand, class End = affine_traceback::NoEnd>
AffineTraceResult local_affine_traceback(const uint8_t *query, uint64_t n, const uint8_t *target,
                                         uint64_t m, T match, T mismatch, T gap_open,
                                         T gap_extend, std::optional<int64_t> score) {
    using namespace affine_traceback;
    const int64_t known =
        score ? *score
              : gotoh_local_score<T>(query, n, target, m, match, mismatch, gap_open, gap_extend);
    const Scores<T> p{match, mismatch, gap_open, gap_extend};
    int64_t reached = 0;
    if (std::optional<AffineTraceResult> r =
            band_attempt<T, true, Band>(query, n, target, m, p, known, &reached))
        return std::move(*r);
    if (known >= 1 && direction_bytes(n, m) >= kEndBoxCells &&
        !long_alignment(n, m, p, known, reached)) {
        if (const std::optional<LocalEnd> end =
                End::template find<T>(query, n, target, m, p, known))
            if (std::optional<AffineTraceResult> r =
                    end_box<T, Fill, Band>(query, target, p, known, *end))
                return std::move(*r);
    }
    return full_result<T, true, Fill>(query, n, target, m, p);
}

// The global traceback with a known score (the end-score pass when absent).
template <class T, class Fill = affine_traceback::RowFill,
          class Band = affine_traceback::RowBand>
AffineTraceResult global_affine_traceback(const uint8_t *query, uint64_t n,
                                          const uint8_t *target, uint64_t m, T match, T mismatch,
                                          T gap_open, T gap_extend,
                                          std::optional<int64_t> score) {
    const int64_t known = score ? *score
                                : global_affine_end_score<T>(query, n, target, m, match,
                                                             mismatch, gap_open, gap_extend);
    using namespace affine_traceback;
    const Scores<T> p{match, mismatch, gap_open, gap_extend};
    if (std::optional<AffineTraceResult> r = band_attempt<T, false, Band>(query, n, target, m, p,
                                                                          known))
        return std::move(*r);
    direction_bytes(n, m);  // a matrix out of reach raises before the band allocates
    if (const std::optional<uint64_t> w = global_band_half_width(n, m, p, known))
        if (std::optional<AffineTraceResult> r =
                Band::template run<T, false>(query, n, target, m, p, known, *w))
            return std::move(*r);
    return full_result<T, false, Fill>(query, n, target, m, p);
}

QV_NAMESPACE_END
