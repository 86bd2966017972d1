// The local window CIGAR with a linear gap of at most 0: a local pass finds
// the end cell, a global pass over the reversed prefixes finds the latest
// start that keeps the best score, and the window between them is aligned
// globally in linear memory.
//
// Include the build's backend header first (see hirschberg.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "traceback/affine_diagonals.hpp"
#include "traceback/hirschberg.hpp"
#include "traceback/path_records.hpp"
#include "traceback/token_range.hpp"

QV_NAMESPACE_BEGIN

// The end cell of a local pass with its score in the cell type: 1-based
// ends, {0, 0, 0} when no cell is positive.
template <class T>
struct CellScore {
    T score = 0;
    uint64_t query_end = 0;
    uint64_t target_end = 0;
};

namespace window_detail {

// Offers the interior cells of diagonal d (rows lo..hi stored from index 0,
// row k at column d - k) to best when the diagonal's largest value can win:
// a larger score, or an equal one earlier in row-major order (smaller row,
// then smaller column), whichever diagonal came first.
template <class T>
inline void offer_diagonal(CellScore<T> &best, uint64_t d, uint64_t lo, uint64_t hi, const T *h,
                           T top, uint64_t row0 = 0) {
    if (top <= 0 || top < best.score)
        return;
    for (uint64_t k = std::max<uint64_t>(lo, 1); k <= std::min(hi, d - 1); ++k) {
        const T v = h[k - lo];
        const uint64_t i = row0 + k, j = d - k;
        if (v > best.score ||
            (v == best.score && (i < best.query_end || (i == best.query_end && j < best.target_end))))
            best = {v, i, j};
    }
}

}  // namespace window_detail

// H(i, 0) = H(0, j) = 0,
// H(i, j) = max(0, H(i-1, j-1) + s, H(i-1, j) + gap, H(i, j-1) + gap);
// the first cell in row-major order holding the largest positive value.
// Runs as the Gotoh sweep with opening = extension = gap, whose H is exactly
// this recurrence.
template <class T, template <class> class Ops>
CellScore<T> local_linear_end_cell(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, T match, T mismatch, T gap) {
    using namespace checkpoint_detail;
    CellScore<T> best;
    if (n == 0 || m == 0)
        return best;
    const Scores<T> p{match, mismatch, gap, gap};
    std::vector<T> h_top(m + 1, T(0)), f_top(m + 1, kMinusInf<T>);
    sweep_row_strips<T, Ops, false>(
        query, n, target, m, p, h_top, f_top,
        [&](uint64_t r0, uint64_t d, uint64_t lo, uint64_t hi, const T *h, const T *,
            T top) __attribute__((always_inline)) {
            window_detail::offer_diagonal(best, d, lo, hi, h, top, r0);
        });
    return best;
}

// Global pass over the two ranges (the reversed prefixes ending at the best
// cell): the first cell (r, c), r, c >= 1, in row-major order whose value
// equals best.  Its value is the global score of the last r query and the
// last c target symbols before the end cell, never above the local best, so
// the first equal cell is the shortest window that keeps the best score.
// Runs in bands of rows by the Gotoh sweep (opening = extension = gap, the
// borders k x gap), so it stops after the first band that meets best.
template <class T, template <class> class Ops>
std::optional<std::pair<uint64_t, uint64_t>> local_linear_start_cell(TokenRange q, TokenRange s,
                                                                     T best, T match,
                                                                     T mismatch, T gap) {
    using namespace checkpoint_detail;
    using hirschberg_detail::border;
    const uint64_t n = q.size(), m = s.size();
    if (n == 0 || m == 0)
        return std::nullopt;
    const Scores<T> p{match, mismatch, gap, gap};
    std::vector<T> h_top(m + 1), f_top(m + 1, kMinusInf<T>), h_next(m + 1), f_next(m + 1);
    for (uint64_t c = 0; c <= m; ++c) h_top[c] = border(c, gap);
    std::vector<T> rt(m);
    for (uint64_t k = 0; k < m; ++k) rt[k] = T(s[m - 1 - k]);
    const uint64_t band_rows = 8 * Ops<T>::lanes;
    DiagonalBuffers<T> buf(std::min(band_rows, m) + 1);
    std::vector<T> qt(band_rows);
    for (uint64_t r0 = 0; r0 < n; r0 += band_rows) {
        const uint64_t band = std::min(band_rows, n - r0);
        for (uint64_t k = 0; k < band; ++k) qt[k] = T(q[r0 + k]);
        CellScore<T> found{best, ~uint64_t(0), ~uint64_t(0)};
        affine_band_sweep<T, Ops, true, false>(
            qt.data(), band, rt.data(), m, p, r0, h_top.data(), f_top.data(), buf,
            [&](uint64_t d, uint64_t lo, uint64_t hi, const T *h, const T *f, const T *, T top) {
                keep_last_row(d, lo, hi, band, h, f, h_next.data(), f_next.data());
                if (top < best)
                    return;
                for (uint64_t k = std::max<uint64_t>(lo, 1); k <= std::min(hi, d - 1); ++k) {
                    const uint64_t r = r0 + k, c = d - k;
                    if (h[k - lo] == best &&
                        (r < found.query_end || (r == found.query_end && c < found.target_end)))
                        found = {best, r, c};
                }
            });
        if (found.query_end != ~uint64_t(0))
            return std::make_pair(found.query_end, found.target_end);
        h_top.swap(h_next);
        f_top.swap(f_next);
    }
    return std::nullopt;
}

// The op string of the window alignment, the empty string for an empty side
// or no positive cell, and no value when the window cannot be confirmed (the
// caller then traces the whole pair another way).
template <class T, template <class> class Ops>
std::optional<std::string> local_linear_window_ops(const uint8_t *query, uint64_t n,
                                                   const uint8_t *target, uint64_t m, T match,
                                                   T mismatch, T gap) {
    if (n == 0 || m == 0)
        return std::string();
    const CellScore<T> end = local_linear_end_cell<T, Ops>(query, n, target, m, match, mismatch, gap);
    if (end.score <= 0)
        return std::string();
    const TokenRange qp{query, 0, end.query_end, true}, tp{target, 0, end.target_end, true};
    const auto start = local_linear_start_cell<T, Ops>(qp, tp, end.score, match, mismatch, gap);
    if (!start)
        return std::nullopt;
    const auto [r, c] = *start;
    const TokenRange qw{query, end.query_end - r, end.query_end, false};
    const TokenRange tw{target, end.target_end - c, end.target_end, false};
    {
        std::vector<T> row;
        global_linear_last_row<T, Ops>(qw, tw, match, mismatch, gap, row);
        if (row[c] != end.score)
            return std::nullopt;
    }
    std::string ops;
    ops.reserve(r + c);
    hirschberg_ops<T, Ops>(qw, tw, match, mismatch, gap, ops);
    return ops;
}

// The window method's CIGAR text, or no value (see local_linear_window_ops).
template <class T, template <class> class Ops>
std::optional<std::string> local_linear_window_cigar(const uint8_t *query, uint64_t n,
                                                     const uint8_t *target, uint64_t m,
                                                     T match, T mismatch, T gap) {
    std::optional<std::string> ops =
        local_linear_window_ops<T, Ops>(query, n, target, m, match, mismatch, gap);
    if (!ops)
        return std::nullopt;
    return format_cigar(*ops);
}

QV_NAMESPACE_END
