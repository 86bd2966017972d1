// The end-cell road of local linear-gap tracebacks (gap <= 0): the end cell
// from the striped end pass, the cells an optimal alignment ending there can
// visit from the pass back, and a fill of that box only, banded where the
// kept diagonals leave room.  Include the build's backend header first.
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
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "traceback/linear_band.hpp"
#include "traceback/local_affine_end.hpp"
#include "traceback/path_records.hpp"
#include "traceback/profile_traceback.hpp"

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

// Whether the optimal local alignments likely wander over much of the
// matrix, where the box saves little and its passes cost more: the
// affine road's rule (long_alignment) over a probe band of the diagonals
// within max(n, m) / 32 (4 to 64) of the length difference, except where
// that band already reaches the score (an alignment along the diagonal,
// whose box is narrow).  Only a choice of road; every road gives the same
// text.
inline bool long_local_alignment(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                           int64_t match, int64_t mismatch, int64_t gap, int64_t score) {
    const __int128 smax = std::max(match, mismatch);
    if (32 * __int128(score) < smax * __int128(std::min(n, m)))
        return false;
    const uint64_t w = uint64_t(linear_band::probe_diagonals(n, m)) + (n > m ? n - m : m - n);
    const int64_t reached =
        diagonal_band_local_score(query, n, target, m, match, mismatch, gap, w);
    return reached < score && 2 * __int128(reached) >= score;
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
};

// The plan of the end-cell road for the exact score, or no value where the
// full matrix serves: a positive gap, a matrix below
// affine_traceback::kEndBoxCells cells, a long alignment, an end pass that
// does not apply, a box that keeps more than half the matrix.  n, m >= 1,
// score >= 1.  The end pass runs on EndOps (the striped kernels'
// operations).
template <class T, template <class> class EndOps>
std::optional<BoxPlan> box_plan(const uint8_t *query, uint64_t n, const uint8_t *target,
                                uint64_t m, T match, T mismatch, T gap, int64_t score) {
    using namespace affine_traceback;
    if (gap > 0 || score < 1 || direction_bytes(n, m) < kEndBoxCells ||
        long_local_alignment(query, n, target, m, match, mismatch, gap, score))
        return std::nullopt;
    const Scores<T> p{match, mismatch, gap, gap};
    const std::optional<LocalEnd> end =
        StripedEnd<EndOps>::template find<T>(query, n, target, m, p, score);
    if (!end)
        return std::nullopt;
    const EndFrame frame = end_frame<T>(query, target, *end, p, score);
    const uint64_t bn = end->i - frame.top, bm = end->j - frame.left;
    BoxPlan plan{frame.top, frame.left, end->i, end->j,
                 frame.diagonals ? box_band(bn, bm, *frame.diagonals)
                                 : linear_band::DiagonalBand::whole()};
    const bool banded = plan.band.low > -int64_t(bn) || plan.band.high < int64_t(bm);
    const unsigned __int128 cells =
        banded ? plan.band.cells(bn, bm) : (unsigned __int128)(bn + 1) * (bm + 1);
    if (cells * 2 > (unsigned __int128)(n + 1) * (m + 1))
        return std::nullopt;
    return plan;
}

// The local linear alignment of the exact score by the end-cell road, or no
// value where box_plan gives none or the box does not reproduce the end and
// the score.  Traced on Ops (anti-diagonal vectors).
template <class T, template <class> class Ops, template <class> class EndOps>
std::optional<AlignmentPath> local_linear_box(const uint8_t *query, uint64_t n,
                                              const uint8_t *target, uint64_t m, T match,
                                              T mismatch, T gap, int64_t score) {
    const std::optional<BoxPlan> plan =
        box_plan<T, EndOps>(query, n, target, m, match, mismatch, gap, score);
    if (!plan)
        return std::nullopt;
    return profile_traceback::local_box_traceback<T, Ops>(query, target, plan->top, plan->left,
                                                          plan->end_i, plan->end_j, plan->band,
                                                          match, mismatch, gap, score);
}

}  // namespace linear_box

QV_NAMESPACE_END
