// Global linear-gap alignment operations in memory linear in the lengths:
// a full direction matrix below 2^24 cells, divide and conquer on score rows
// above (Hirschberg).  Also the score-row pass and the block step that the
// local window method reuses.
//
// Include the build's backend header first: it supplies the ops type
// (`DiagonalOps`) and QV_SIMD_TARGET, the target attribute of the vector
// passes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "traceback/path_records.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/linear_band.hpp"
#include "traceback/token_range.hpp"

QV_NAMESPACE_BEGIN

namespace hirschberg_detail {

using linear_band::border;
using linear_band::wrap_add;

// The tie order of every direction here: the deletion (up) only when
// strictly above the diagonal, the insertion (left) only when strictly above
// the value taken so far.
template <class T>
inline T choose(T diag, T up, T left, uint8_t &dir) {
    T h = diag;
    dir = 1;
    if (up > h) {
        h = up;
        dir = 2;
    }
    if (left > h) {
        h = left;
        dir = 3;
    }
    return h;
}

// The walk from (|Q|, |S|) to (0, 0) over a block's direction bytes (1
// diagonal, 2 deletion, else insertion), (|Q| + 1) x (|S| + 1) in row
// order: the op string in alignment order.  visit(i, j) sees each cell
// before the walk leaves it.
template <class Visit>
std::string walk_block(const std::vector<uint8_t> &dirs, TokenRange q, TokenRange s,
                       Visit &&visit) {
    const uint64_t width = s.size() + 1;
    std::string ops;
    ops.reserve(q.size() + s.size());
    uint64_t i = q.size(), j = s.size();
    while (i > 0 || j > 0) {
        visit(i, j);
        switch (dirs[i * width + j]) {
            case 1:
                ops.push_back(q[i - 1] == s[j - 1] ? '=' : 'X');
                --i;
                --j;
                break;
            case 2:
                ops.push_back('D');
                --i;
                break;
            default:
                ops.push_back('I');
                --j;
                break;
        }
    }
    std::reverse(ops.begin(), ops.end());
    return ops;
}

// A sub-problem with an empty side: the other side as one gap run.
// Returns whether it had one.
inline bool append_empty_side(TokenRange q, TokenRange s, std::string &ops) {
    if (q.size() == 0) {
        ops.append(s.size(), 'I');
        return true;
    }
    if (s.size() == 0) {
        ops.append(q.size(), 'D');
        return true;
    }
    return false;
}

// Whether a sub-problem is one block step: one query symbol, or at most
// 4096 cells.
inline bool one_block(TokenRange q, TokenRange s) {
    uint64_t cells;
    return q.size() == 1 || (!__builtin_mul_overflow(q.size(), s.size(), &cells) && cells <= 4096);
}

// The split column of a divide step: the smallest k in first .. last whose
// forward score fwd[k] and reverse score rev[m - k] sum to the maximum.
template <class T>
uint64_t best_split(const std::vector<T> &fwd, const std::vector<T> &rev, uint64_t m,
                    uint64_t first, uint64_t last) {
    uint64_t split = first;
    T best = wrap_add(fwd[first], rev[m - first]);
    for (uint64_t k = first + 1; k <= last; ++k) {
        const T sum = wrap_add(fwd[k], rev[m - k]);
        if (sum > best) {
            best = sum;
            split = k;
        }
    }
    return split;
}

}  // namespace hirschberg_detail

// The op string ("=", "X", "D", "I" in alignment order) of an optimal global
// alignment of Q and S through a direction matrix of (|Q|+1) x (|S|+1)
// bytes:
//   H(i, 0) = i x gap, H(0, j) = j x gap,
//   H(i, j) = max(H(i-1, j-1) + s, H(i-1, j) + gap, H(i, j-1) + gap),
// ties going diagonal, then deletion, then insertion, and the walk from
// (|Q|, |S|) following the recorded choice.
template <class T>
std::string global_linear_block_ops(TokenRange q, TokenRange s, T match, T mismatch, T gap) {
    using namespace hirschberg_detail;
    const uint64_t n = q.size(), m = s.size();
    const uint64_t width = m + 1;
    std::vector<uint8_t> dirs(checked_product(n + 1, width));
    std::vector<T> prev(width), cur(width);
    for (uint64_t j = 0; j <= m; ++j) {
        prev[j] = border(j, gap);
        dirs[j] = 3;
    }
    dirs[0] = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        uint8_t *row = dirs.data() + i * width;
        const uint8_t a = q[i - 1];
        cur[0] = border(i, gap);
        row[0] = 2;
        for (uint64_t j = 1; j <= m; ++j) {
            const T diag = wrap_add(prev[j - 1], a == s[j - 1] ? match : mismatch);
            cur[j] = choose(diag, wrap_add(prev[j], gap), wrap_add(cur[j - 1], gap), row[j]);
        }
        prev.swap(cur);
    }
    return walk_block(dirs, q, s, [](uint64_t, uint64_t) {});
}

// global_linear_block_ops over the cells of `band` only (the others act as
// minus infinity), for a band that holds every optimal alignment of Q and
// S: the same direction bytes on every cell the walk visits, so the same
// operations (linear_band.hpp says why).
template <class T>
std::string banded_block_ops(TokenRange q, TokenRange s, T match, T mismatch, T gap,
                             linear_band::DiagonalBand band) {
    using namespace hirschberg_detail;
    const uint64_t n = q.size(), m = s.size();
    const uint64_t width = m + 1;
    const T outside = linear_band::outside_value(gap);
    std::vector<uint8_t> dirs(checked_product(n + 1, width));
    std::vector<T> row(width);
    const auto [lo0, hi0] = band.columns(0, m);
    for (uint64_t j = lo0; j <= hi0; ++j) {
        row[j] = border(j, gap);
        dirs[j] = 3;
    }
    dirs[0] = 0;
    uint64_t hi_prev = hi0;
    for (uint64_t i = 1; i <= n; ++i) {
        const auto [lo, hi] = band.columns(i, m);
        if (hi_prev + 1 <= m)
            row[hi_prev + 1] = outside;
        hi_prev = hi;
        if (hi < lo)
            continue;
        uint8_t *const row_dirs = dirs.data() + i * width;
        const uint8_t a = q[i - 1];
        uint64_t j = lo;
        T diag, left = outside;
        if (j == 0) {
            diag = row[0];
            left = row[0] = border(i, gap);
            row_dirs[0] = 2;
            j = 1;
        } else {
            diag = row[j - 1];
        }
        for (; j <= hi; ++j) {
            const T up = row[j];
            const T from_diag = wrap_add(diag, a == s[j - 1] ? match : mismatch);
            left = row[j] =
                choose(from_diag, wrap_add(up, gap), wrap_add(left, gap), row_dirs[j]);
            diag = up;
        }
    }
    return walk_block(dirs, q, s, [&](uint64_t i, uint64_t j) {
        if (!band.holds(i, j))
            throw std::logic_error("banded traceback left its band");
    });
}

// Fills row (resized to |S| + 1) with the last row of the global matrix of Q
// against S.  Values only, so the order of the cells does not matter: long
// pairs run by anti-diagonal vectors, short ones row by row.  A band other
// than the whole leaves the cells outside it below every real score in the
// vector pass (row[j] is then meaningful only inside the band); the short
// pairs fill every cell exactly, which serves every band.
template <class T, template <class> class Ops>
void global_linear_last_row(TokenRange q, TokenRange s, T match, T mismatch, T gap,
                            std::vector<T> &row,
                            linear_band::DiagonalBand band = linear_band::DiagonalBand::whole()) {
    using namespace hirschberg_detail;
    const uint64_t n = q.size(), m = s.size();
    row.resize(m + 1);
    constexpr uint64_t lanes = Ops<T>::lanes;
    const bool whole = band.low <= -int64_t(n) && band.high >= int64_t(m);
    if (!whole && linear_band::unit_costs(match, mismatch, gap)) {
        linear_band::unit_banded_rows(q, n, s, m, band, row.data());
        return;
    }
    // A band a few vectors wide runs in row order: its anti-diagonals hold
    // too few cells for the vectors to pay for each diagonal's set-up.
    if (!whole && (n < 2 * lanes || m < 2 * lanes || band.high - band.low < int64_t(8 * lanes))) {
        linear_band::banded_rows(q, n, s, m, match, mismatch, gap, band, row.data());
        return;
    }
    if (n >= 2 * lanes && m >= 2 * lanes) {
        // Tokens as lanes of T: equal ids, equal bit patterns.
        std::vector<T> query(n + lanes), reversed(m + lanes);
        for (uint64_t i = 0; i < n; ++i) query[i] = T(q[i]);
        for (uint64_t k = 0; k < m; ++k) reversed[k] = T(s[m - 1 - k]);
        const uint64_t cells = std::min(n, m) + 1 + lanes;
        std::vector<T> buffers(3 * cells);
        linear_band::banded_last_row<T, Ops>(query.data(), n, reversed.data(), m, match,
                                             mismatch, gap, band, buffers.data(),
                                             buffers.data() + cells, buffers.data() + 2 * cells,
                                             row.data());
        return;
    }
    for (uint64_t j = 0; j <= m; ++j) row[j] = border(j, gap);
    for (uint64_t i = 1; i <= n; ++i) {
        const uint8_t a = q[i - 1];
        T diag = row[0];
        row[0] = border(i, gap);
        for (uint64_t j = 1; j <= m; ++j) {
            const T up = row[j];
            T h = std::max(wrap_add(up, gap), wrap_add(row[j - 1], gap));
            row[j] = std::max(h, wrap_add(diag, a == s[j - 1] ? match : mismatch));
            diag = up;
        }
    }
}

// Appends to ops the operations of an optimal global alignment of Q and S.
// A sub-problem of at most 4096 cells, or of one query symbol, is one block
// step; a larger one splits Q at h = |Q| / 2 and S at the smallest k whose
// forward and reverse scores sum to the maximum.  The score rows of a level
// are freed before its halves run, so memory stays O(|Q| + |S|) along the
// whole recursion.
template <class T, template <class> class Ops>
void hirschberg_ops(TokenRange q, TokenRange s, T match, T mismatch, T gap, std::string &ops) {
    using namespace hirschberg_detail;
    if (append_empty_side(q, s, ops))
        return;
    if (one_block(q, s)) {
        ops += global_linear_block_ops<T>(q, s, match, mismatch, gap);
        return;
    }
    const uint64_t h = q.size() / 2, m = s.size();
    const TokenRange q1 = q.head(h), q2 = q.tail(h);
    uint64_t split = 0;
    {
        std::vector<T> fwd, rev;
        global_linear_last_row<T, Ops>(q1, s, match, mismatch, gap, fwd);
        global_linear_last_row<T, Ops>(q2.flipped(), s.flipped(), match, mismatch, gap, rev);
        split = best_split(fwd, rev, m, 0, m);
    }
    hirschberg_ops<T, Ops>(q1, s.head(split), match, mismatch, gap, ops);
    hirschberg_ops<T, Ops>(q2, s.tail(split), match, mismatch, gap, ops);
}

// hirschberg_ops with a floor of the optimal score of Q against S: the
// same split points (linear_band.hpp says why), the score rows filled only
// in the band the floor gives.  Each half then knows its own optimal score
// exactly (the forward and reverse value at the split), so its band is as
// narrow as its own score allows.
template <class T, template <class> class Ops>
void banded_hirschberg_ops(TokenRange q, TokenRange s, T match, T mismatch, T gap, int64_t floor,
                           std::string &ops) {
    using namespace hirschberg_detail;
    if (append_empty_side(q, s, ops))
        return;
    const uint64_t n = q.size(), h = n / 2, m = s.size();
    const std::optional<linear_band::DiagonalBand> narrowed =
        linear_band::optimal_band(n, m, int64_t(match), int64_t(mismatch), int64_t(gap), floor);
    const linear_band::DiagonalBand band = narrowed.value_or(linear_band::DiagonalBand::whole());
    if (one_block(q, s)) {
        ops += narrowed ? banded_block_ops<T>(q, s, match, mismatch, gap, band)
                        : global_linear_block_ops<T>(q, s, match, mismatch, gap);
        return;
    }
    const TokenRange q1 = q.head(h), q2 = q.tail(h);
    // Row h of the band: every optimal path crosses it inside.
    const auto [k_first, k_last] = band.columns(h, m);
    uint64_t split = k_first;
    T left_score, right_score;
    {
        std::vector<T> fwd, rev;
        global_linear_last_row<T, Ops>(q1, s, match, mismatch, gap, fwd, band);
        global_linear_last_row<T, Ops>(q2.flipped(), s.flipped(), match, mismatch, gap, rev,
                                       band.reversed(n, m));
        split = best_split(fwd, rev, m, k_first, k_last);
        left_score = fwd[split];
        right_score = rev[m - split];
    }
    banded_hirschberg_ops<T, Ops>(q1, s.head(split), match, mismatch, gap, int64_t(left_score),
                                  ops);
    banded_hirschberg_ops<T, Ops>(q2, s.tail(split), match, mismatch, gap, int64_t(right_score),
                                  ops);
}

// The CIGAR text of an optimal global alignment with a linear gap of at
// most 0: below 2^24 cells the full-matrix global traceback (the text of the
// path-information functions), from 2^24 cells on divide and conquer, whose
// memory is linear in the lengths and which may settle on another alignment
// of the same score.
// Both fill only the band that holds every optimal alignment when it is
// narrow enough, which changes no text; narrow = false fills every cell
// (for tests).
template <class T, template <class> class Ops>
std::string global_linear_cigar(const uint8_t *query, uint64_t n, const uint8_t *target,
                                uint64_t m, T match, T mismatch, T gap, bool narrow = true) {
    uint64_t cells;
    if (!__builtin_mul_overflow(n, m, &cells) && cells <= 16777215u)
        return profile_traceback::global_profile_traceback<T, Ops>(query, n, target, m, match,
                                                                   mismatch, gap, narrow)
            .cigar;
    std::string ops;
    ops.reserve(n + m);
    const TokenRange q{query, 0, n, false}, s{target, 0, m, false};
    // A floor from the probe band when the band the floor gives saves
    // enough; the split points, and so the text, are those of the full rows.
    const std::optional<int64_t> floor =
        narrow ? linear_band::divide_floor<T, Ops>(query, n, target, m, match, mismatch, gap)
               : std::nullopt;
    if (floor)
        banded_hirschberg_ops<T, Ops>(q, s, match, mismatch, gap, *floor, ops);
    else
        hirschberg_ops<T, Ops>(q, s, match, mismatch, gap, ops);
    return format_cigar(ops);
}

QV_NAMESPACE_END
