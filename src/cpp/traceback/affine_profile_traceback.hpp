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
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/config.hpp"
#include "farrar/gotoh.hpp"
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
// `score`, or a walk guard fired.
template <class T, bool local>
std::optional<AffineTraceResult> banded(const uint8_t *query, uint64_t n, const uint8_t *target,
                                        uint64_t m, const Scores<T> &p, int64_t score,
                                        uint64_t w) {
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
        if (best.score == kMinusInf<T>)
            return std::nullopt;
    }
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
                                                const Scores<T> &p, int64_t score, uint64_t w) {
        return banded<T, local>(query, n, target, m, p, score, w);
    }
};

// The banded attempt: a local score below 1 is the empty result at once;
// no value when the band would cover the matrix.  A matrix beyond reach
// raises before anything is allocated.
template <class T, bool local, class Band>
std::optional<AffineTraceResult> band_attempt(const uint8_t *query, uint64_t n,
                                              const uint8_t *target, uint64_t m,
                                              const Scores<T> &p, int64_t score) {
    if (local && score < 1)
        return AffineTraceResult{};
    const std::optional<uint64_t> w = band_half_width(n, m);
    if (!w)
        return std::nullopt;
    direction_bytes(n, m);
    return Band::template run<T, local>(query, n, target, m, p, score, *w);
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
template <class T, class Fill = affine_traceback::RowFill,
          class Band = affine_traceback::RowBand>
AffineTraceResult local_affine_traceback(const uint8_t *query, uint64_t n, const uint8_t *target,
                                         uint64_t m, T match, T mismatch, T gap_open,
                                         T gap_extend, std::optional<int64_t> score) {
    const int64_t known =
        score ? *score
              : gotoh_local_score<T>(query, n, target, m, match, mismatch, gap_open, gap_extend);
    if (std::optional<AffineTraceResult> r = affine_traceback::band_attempt<T, true, Band>(
            query, n, target, m, {match, mismatch, gap_open, gap_extend}, known))
        return std::move(*r);
    return affine_traceback::full_result<T, true, Fill>(query, n, target, m,
                                                        {match, mismatch, gap_open, gap_extend});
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
    if (std::optional<AffineTraceResult> r = affine_traceback::band_attempt<T, false, Band>(
            query, n, target, m, {match, mismatch, gap_open, gap_extend}, known))
        return std::move(*r);
    return affine_traceback::full_result<T, false, Fill>(query, n, target, m,
                                                         {match, mismatch, gap_open, gap_extend});
}

QV_NAMESPACE_END
