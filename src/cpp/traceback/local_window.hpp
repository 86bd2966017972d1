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
#include "traceback/hirschberg.hpp"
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

// H(i, 0) = H(0, j) = 0,
// H(i, j) = max(0, H(i-1, j-1) + s, H(i-1, j) + gap, H(i, j-1) + gap);
// the first cell in row-major order holding the largest positive value.
template <class T, template <class> class Ops>
CellScore<T> local_linear_end_cell(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, T match, T mismatch, T gap) {
    using hirschberg_detail::wrap_add;
    CellScore<T> best;
    if (n == 0 || m == 0)
        return best;
    std::vector<T> row(m + 1, T(0));
    for (uint64_t i = 1; i <= n; ++i) {
        const uint8_t a = query[i - 1];
        T diag = 0;
        for (uint64_t j = 1; j <= m; ++j) {
            const T up = row[j];
            T h = std::max(wrap_add(up, gap), wrap_add(row[j - 1], gap));
            h = std::max(h, wrap_add(diag, a == target[j - 1] ? match : mismatch));
            h = std::max(h, T(0));
            diag = up;
            row[j] = h;
            if (h > best.score)
                best = {h, i, j};
        }
    }
    return best;
}

// Global pass over the two ranges (the reversed prefixes ending at the best
// cell): the first cell (r, c), r, c >= 1, in row-major order whose value
// equals best.  Its value is the global score of the last r query and the
// last c target symbols before the end cell, never above the local best, so
// the first equal cell is the shortest window that keeps the best score.
template <class T, template <class> class Ops>
std::optional<std::pair<uint64_t, uint64_t>> local_linear_start_cell(TokenRange q, TokenRange s,
                                                                     T best, T match,
                                                                     T mismatch, T gap) {
    using hirschberg_detail::border;
    using hirschberg_detail::wrap_add;
    const uint64_t n = q.size(), m = s.size();
    if (n == 0)
        return std::nullopt;
    std::vector<T> row(m + 1);
    for (uint64_t c = 0; c <= m; ++c) row[c] = border(c, gap);
    for (uint64_t r = 1; r <= n; ++r) {
        const uint8_t a = q[r - 1];
        T diag = row[0];
        row[0] = wrap_add(row[0], gap);
        for (uint64_t c = 1; c <= m; ++c) {
            const T up = row[c];
            T h = std::max(wrap_add(up, gap), wrap_add(row[c - 1], gap));
            h = std::max(h, wrap_add(diag, a == s[c - 1] ? match : mismatch));
            diag = up;
            row[c] = h;
            if (h == best)
                return std::make_pair(r, c);
        }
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

QV_NAMESPACE_END
