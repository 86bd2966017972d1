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
#include <string>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/diagonal.hpp"
#include "traceback/path_records.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/token_range.hpp"

QV_NAMESPACE_BEGIN

namespace hirschberg_detail {

template <class T>
T wrap_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) + U(b)));
}

// k x gap in T; every border value is the score of a k-column gap, which the
// width rule keeps inside T.
template <class T>
T border(uint64_t k, T gap) {
    using U = std::make_unsigned_t<T>;
    return T(U(k * uint64_t(int64_t(gap))));
}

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

// Row n of the global matrix by anti-diagonals: diagonal d is kept with its
// boundary cells, rows max(0, d - m) .. min(n, d), so that every interior
// cell reads its three neighbours as contiguous loads from the two diagonals
// before it (the layout of the exact score sweep).  Cell (n, d - n) is the
// entry n - lo of diagonal d.  n, m >= 1.
template <class T, template <class> class Ops>
QV_SIMD_TARGET void diagonal_last_row(const T *query, uint64_t n, const T *reversed, uint64_t m,
                                      T match, T mismatch, T gap, T *older, T *old, T *cur,
                                      T *row) {
    using V = Ops<T>;
    static_assert(DiagonalVectorOps<V>, "an anti-diagonal ops type misses a member");
    using vec = typename V::vector;
    constexpr uint64_t lanes = V::lanes;
    const vec v_match = V::broadcast(match), v_mismatch = V::broadcast(mismatch);
    const vec v_gap = V::broadcast(gap);
    older[0] = 0;
    old[0] = old[1] = gap;
    row[0] = border(n, gap);
    for (uint64_t d = 2; d <= n + m; ++d) {
        const uint64_t lo = d > m ? d - m : 0;
        const uint64_t lo1 = d - 1 > m ? d - 1 - m : 0;
        const uint64_t lo2 = d - 2 > m ? d - 2 - m : 0;
        const uint64_t first = std::max<uint64_t>(1, lo), last = std::min<uint64_t>(n, d - 1);
        if (lo == 0)
            cur[0] = border(d, gap);
        if (d <= n)
            cur[d - lo] = border(d, gap);
        uint64_t i = first;
        for (; i + lanes - 1 <= last; i += lanes) {
            const vec diag = V::load_unaligned(older + (i - 1 - lo2));
            const vec up = V::load_unaligned(old + (i - 1 - lo1));
            const vec left = V::load_unaligned(old + (i - lo1));
            const vec q = V::load_unaligned(query + (i - 1));
            const vec t = V::load_unaligned(reversed + (m - d + i));
            const vec s = V::select_equal(q, t, v_match, v_mismatch);
            vec h = V::max(V::add(up, v_gap), V::add(left, v_gap));
            V::store_unaligned(cur + (i - lo), V::max(h, V::add(diag, s)));
        }
        for (; i <= last; ++i) {
            const T s = query[i - 1] == reversed[m - d + i] ? match : mismatch;
            T h = std::max(wrap_add(old[i - 1 - lo1], gap), wrap_add(old[i - lo1], gap));
            cur[i - lo] = std::max(h, wrap_add(older[i - 1 - lo2], s));
        }
        if (d > n)
            row[d - n] = cur[n - lo];
        T *spare = older;
        older = old;
        old = cur;
        cur = spare;
    }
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
    std::string ops;
    ops.reserve(n + m);
    uint64_t i = n, j = m;
    while (i > 0 || j > 0) {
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

// Fills row (resized to |S| + 1) with the last row of the global matrix of Q
// against S.  Values only, so the order of the cells does not matter: long
// pairs run by anti-diagonal vectors, short ones row by row.
template <class T, template <class> class Ops>
void global_linear_last_row(TokenRange q, TokenRange s, T match, T mismatch, T gap,
                            std::vector<T> &row) {
    using namespace hirschberg_detail;
    const uint64_t n = q.size(), m = s.size();
    row.resize(m + 1);
    constexpr uint64_t lanes = Ops<T>::lanes;
    if (n >= 2 * lanes && m >= 2 * lanes) {
        // Tokens as lanes of T: equal ids, equal bit patterns.
        std::vector<T> query(n), reversed(m);
        for (uint64_t i = 0; i < n; ++i) query[i] = T(q[i]);
        for (uint64_t k = 0; k < m; ++k) reversed[k] = T(s[m - 1 - k]);
        const uint64_t cells = std::min(n, m) + 1;
        std::vector<T> buffers(3 * cells);
        diagonal_last_row<T, Ops>(query.data(), n, reversed.data(), m, match, mismatch, gap,
                                  buffers.data(), buffers.data() + cells,
                                  buffers.data() + 2 * cells, row.data());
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
    if (q.size() == 0) {
        ops.append(s.size(), 'I');
        return;
    }
    if (s.size() == 0) {
        ops.append(q.size(), 'D');
        return;
    }
    uint64_t cells;
    if (q.size() == 1 || (!__builtin_mul_overflow(q.size(), s.size(), &cells) && cells <= 4096)) {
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
        T best = wrap_add(fwd[0], rev[m]);
        for (uint64_t k = 1; k <= m; ++k) {
            const T sum = wrap_add(fwd[k], rev[m - k]);
            if (sum > best) {
                best = sum;
                split = k;
            }
        }
    }
    hirschberg_ops<T, Ops>(q1, s.head(split), match, mismatch, gap, ops);
    hirschberg_ops<T, Ops>(q2, s.tail(split), match, mismatch, gap, ops);
}

// The CIGAR text of an optimal global alignment with a linear gap of at
// most 0: below 2^24 cells the full-matrix global traceback (the text of the
// path-information functions), from 2^24 cells on divide and conquer, whose
// memory is linear in the lengths and which may settle on another alignment
// of the same score.
template <class T, template <class> class Ops>
std::string global_linear_cigar(const uint8_t *query, uint64_t n, const uint8_t *target,
                                uint64_t m, T match, T mismatch, T gap) {
    uint64_t cells;
    if (!__builtin_mul_overflow(n, m, &cells) && cells <= 16777215u)
        return profile_traceback::global_profile_traceback<T, Ops>(query, n, target, m, match,
                                                                   mismatch, gap)
            .cigar;
    std::string ops;
    ops.reserve(n + m);
    hirschberg_ops<T, Ops>(TokenRange{query, 0, n, false}, TokenRange{target, 0, m, false}, match,
                           mismatch, gap, ops);
    return format_cigar(ops);
}

QV_NAMESPACE_END
