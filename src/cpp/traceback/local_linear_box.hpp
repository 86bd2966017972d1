// The end-cell road of local linear-gap tracebacks (gap <= 0): the score
// and the end cell from the striped end pass, the cells an optimal
// alignment ending there can visit from the pass back, and a fill of that
// box only, banded where the kept diagonals leave room; and the trade
// CIGAR's window from the same two passes.  Include the build's backend
// header first.
//
// A linear gap is the affine recurrence with equal opening and extension
// (E(i, j) = max(E(i, j-1), H(i, j-1)) + gap = H(i, j-1) + gap, as
// E <= H), so the end pass and the region pass of the local affine CIGARs
// (local_affine_end.hpp, affine_profile_traceback.hpp) hold for it as they
// stand: the end is the first cell in row-major order with the score, the
// linear fill's rule too, and with open = extend the region keeps every
// point of every optimal alignment ending there (its slack is 0).  The box
// is then traced with the linear fill's own tie order (diagonal, deletion,
// insertion; a cell of at most 0 stops), not the affine one, whose gaps
// prefer to extend on a tie.  Its argument is end_region's: every box value
// is some local alignment's score (or 0), at most the full one; a cell on
// an optimal alignment ending at the end keeps its full value, its
// candidates that win are the same, so the walk takes the same steps and
// stops at the same cell (0 in both fills); the box's best cell is the end,
// every other box cell lying before it in row-major order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "traceback/hirschberg.hpp"
#include "traceback/linear_band.hpp"
#include "traceback/local_affine_end.hpp"
#include "traceback/path_records.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/token_range.hpp"

QV_NAMESPACE_BEGIN

namespace linear_box {

// The best local score inside the diagonals |j - i| <= w: some real
// alignment's score, at most the pair's.  Row order over one row of H;
// with a gap of at most 0 a cell outside the band can be read as 0 (a gap
// from it never beats the floor), and the diagonal neighbour of a band cell
// is on the band.
inline int64_t diagonal_band_local_score(const uint8_t *query, uint64_t n,
                                         const uint8_t *target, uint64_t m, int64_t match,
                                         int64_t mismatch, int64_t gap, uint64_t w) {
    std::vector<int64_t> row(m + 1, 0);
    int64_t best = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        const uint64_t lo = i > w ? i - w : 1;
        const uint64_t hi = std::min(m, i + w);
        if (lo > hi)
            break;
        const uint8_t a = query[i - 1];
        int64_t diag = row[lo - 1], left = 0;
        for (uint64_t j = lo; j <= hi; ++j) {
            const int64_t up = row[j];
            int64_t h = diag + (a == target[j - 1] ? match : mismatch);
            h = std::max({h, up + gap, left + gap, int64_t(0)});
            row[j] = left = h;
            best = std::max(best, h);
            diag = up;
        }
    }
    return best;
}

// The road by what a probe reaches: the band of the diagonals within 8 of
// the main one (plus the length difference, up to 64 more) over the first
// 2,048 query rows, cheap next to any pass over the matrix; r its best over
// smax times the most cells of one diagonal it holds.  r >= 1/2 is an
// alignment along the diagonal, whose box is narrow; 1/32 <= r < 1/2 long
// alignments of unrelated sequences, which wander over the matrix (the box
// saves little and its passes cost more: the full matrix); below, short
// alignments, whose box is small.  A zero gap lets every alignment spread
// over the matrix: the full matrix.  Only a choice of road; every road
// gives the same text.
inline bool box_road_pays(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                          int64_t match, int64_t mismatch, int64_t gap) {
    if (gap >= 0)
        return false;
    const uint64_t rows = std::min<uint64_t>(n, 2048);
    const __int128 top = __int128(std::max(match, mismatch)) * __int128(std::min(rows, m));
    const uint64_t w = 8 + std::min<uint64_t>(n > m ? n - m : m - n, 64);
    const __int128 reached =
        diagonal_band_local_score(query, rows, target, m, match, mismatch, gap, w);
    return 2 * reached >= top || 32 * reached < top;
}

// The box's band from the kept diagonals in box coordinates: clipped to the
// box, two diagonals at least (so every anti-diagonal of the fill has a
// cell), or the whole box when that keeps more than 3/5 of its cells.
inline linear_band::DiagonalBand box_band(uint64_t bn, uint64_t bm,
                                          std::pair<int64_t, int64_t> diagonals) {
    linear_band::DiagonalBand band{std::max<int64_t>(diagonals.first, -int64_t(bn)),
                                   std::min<int64_t>(diagonals.second, int64_t(bm))};
    if (band.high == band.low) {
        if (band.high < int64_t(bm))
            ++band.high;
        else
            --band.low;
    }
    const unsigned __int128 full = (unsigned __int128)(bn + 1) * (bm + 1);
    if (band.cells(bn, bm) * 5 > full * 3)
        return linear_band::DiagonalBand::whole();
    return band;
}

// Where the end-cell road fills: the end cell, the box's top-left corner
// and its band (box coordinates; the whole box when it is not banded).
struct BoxPlan {
    uint64_t top = 0, left = 0, end_i = 0, end_j = 0;
    linear_band::DiagonalBand band;
    std::optional<std::pair<uint64_t, uint64_t>> start;  // affine_traceback::EndRegion's
    int64_t score = 0;

    // Whether the box's fill keeps at most half the n x m pair's matrix.
    bool saves(uint64_t n, uint64_t m) const {
        const uint64_t bn = end_i - top, bm = end_j - left;
        const bool banded = band.low > -int64_t(bn) || band.high < int64_t(bm);
        const unsigned __int128 cells =
            banded ? band.cells(bn, bm) : (unsigned __int128)(bn + 1) * (bm + 1);
        return cells * 2 <= (unsigned __int128)(n + 1) * (m + 1);
    }
};

// The plan of the end-cell road, or no value where the full matrix serves:
// a matrix below affine_traceback::kEndBoxCells cells, an end pass that
// does not apply, no positive cell.  The end pass (on EndOps, the striped
// kernels' operations) finds the score too, so no score pass runs first.
// n, m >= 1, gap <= 0.
template <class T, template <class> class EndOps>
std::optional<BoxPlan> box_plan(const uint8_t *query, uint64_t n, const uint8_t *target,
                                uint64_t m, T match, T mismatch, T gap) {
    using namespace affine_traceback;
    if (direction_bytes(n, m) < kEndBoxCells)
        return std::nullopt;
    const Scores<T> p{match, mismatch, gap, gap};
    const std::optional<LocalEnd> end =
        StripedEnd<EndOps>::template find_best<T>(query, n, target, m, p);
    if (!end)
        return std::nullopt;
    const EndFrame frame = end_frame<T>(query, target, *end, p, end->score);
    const uint64_t bn = end->i - frame.top, bm = end->j - frame.left;
    return BoxPlan{frame.top, frame.left, end->i, end->j,
                   frame.diagonals ? box_band(bn, bm, *frame.diagonals)
                                   : linear_band::DiagonalBand::whole(),
                   frame.start, end->score};
}

// The local linear alignment by the end-cell road, or no value where
// box_plan gives none, the box keeps more than half the matrix or it does
// not reproduce the end and the score.  Traced on Ops
// (anti-diagonal vectors).
template <class T, template <class> class Ops, template <class> class EndOps>
std::optional<AlignmentPath> local_linear_box(const uint8_t *query, uint64_t n,
                                              const uint8_t *target, uint64_t m, T match,
                                              T mismatch, T gap) {
    const std::optional<BoxPlan> plan =
        box_plan<T, EndOps>(query, n, target, m, match, mismatch, gap);
    if (!plan || !plan->saves(n, m))
        return std::nullopt;
    return profile_traceback::local_box_traceback<T, Ops>(query, target, plan->top, plan->left,
                                                          plan->end_i, plan->end_j, plan->band,
                                                          match, mismatch, gap, plan->score);
}

// The local trade CIGAR on the end-cell road: the same end cell and start
// cell as the window method (traceback/local_window.hpp: the first cell in
// row-major order with the score, then the shortest window ending there
// whose global score is the score, which is the sweep's start of
// affine_traceback::EndRegion), and the window aligned by divide and
// conquer on the band its known score gives (banded_hirschberg_ops, whose
// split points, and so text, are hirschberg_ops's).  No value where box_plan
// gives none, the region pass gave up, or the text does not re-score to the
// score (the window method follows).
template <class T, template <class> class Ops, template <class> class EndOps>
std::optional<std::string> trade_window_cigar(const uint8_t *query, uint64_t n,
                                              const uint8_t *target, uint64_t m, T match,
                                              T mismatch, T gap) {
    const std::optional<BoxPlan> plan =
        box_plan<T, EndOps>(query, n, target, m, match, mismatch, gap);
    if (!plan || !plan->start)
        return std::nullopt;
    const int64_t score = plan->score;
    const auto [i0, j0] = *plan->start;
    const uint64_t ei = plan->end_i, ej = plan->end_j;
    const TokenRange qw{query, i0, ei, false}, tw{target, j0, ej, false};
    std::string ops;
    ops.reserve((ei - i0) + (ej - j0));
    banded_hirschberg_ops<T, Ops>(qw, tw, match, mismatch, gap, score, ops);
    int64_t total = 0;
    uint64_t i = i0, j = j0;
    for (const char op : ops) {
        if (op == 'D') {
            total += gap;
            ++i;
        } else if (op == 'I') {
            total += gap;
            ++j;
        } else {
            total += query[i++] == target[j++] ? match : mismatch;
        }
    }
    if (total != score || i != ei || j != ej)
        return std::nullopt;
    return format_cigar(ops);
}

}  // namespace linear_box

QV_NAMESPACE_END
