// Exact local and global affine-gap scores in 64-bit cells over rolling
// rows: the portable build's kernels for kernel width 64, which it never
// stripes.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"

QV_NAMESPACE_BEGIN

// The local score: Gotoh's recurrence with zero borders, the best cell.
template <class Symbol>
int64_t scalar_local_affine_score(const Symbol *query, uint64_t n, const Symbol *target,
                                  uint64_t m, int64_t match, int64_t mismatch, int64_t gap_open,
                                  int64_t gap_extend) {
    return gotoh_local_score<int64_t>(query, n, target, m, match, mismatch, gap_open,
                                      gap_extend);
}

// The global score H(n, m) of
//   F(i, j) = max(F(i-1, j) + extend, H(i-1, j) + open)   query symbol vs gap
//   E(i, j) = max(E(i, j-1) + extend, H(i, j-1) + open)   target symbol vs gap
//   H(i, j) = max(H(i-1, j-1) + s(i, j), E(i, j), F(i, j))
// with H(0, 0) = 0, H(0, j) = open + (j-1) extend, H(i, 0) = open + (i-1)
// extend, and F(0, j), E(i, 0) minus infinity.
//
// Minus infinity is the smallest int64 and is never added to.  No finite
// value can reach it: every value computed is the score of an alignment of
// two prefixes, at most n + m columns of at most the largest score
// magnitude each, and the score bound keeps (n + m) x that magnitude below
// 2^63.  So the score is exact for every gap the width rule accepts, however
// far below zero the border cells run.
template <class Symbol>
int64_t scalar_global_affine_score(const Symbol *query, uint64_t n, const Symbol *target,
                                   uint64_t m, int64_t match, int64_t mismatch, int64_t gap_open,
                                   int64_t gap_extend) {
    constexpr int64_t neg = std::numeric_limits<int64_t>::min();
    const auto add = [](int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); };
    const auto extended = [&](int64_t v) { return v == neg ? neg : add(v, gap_extend); };
    // open + (k - 1) x extend for a leading run of k >= 1 symbols.
    const auto border = [&](uint64_t k) {
        return add(gap_open, int64_t(uint64_t(gap_extend) * (k - 1)));
    };
    std::vector<int64_t> h_prev(m + 1), h_cur(m + 1);
    std::vector<int64_t> f_prev(m + 1, neg), f_cur(m + 1, neg);
    h_prev[0] = 0;
    for (uint64_t j = 1; j <= m; ++j)
        h_prev[j] = border(j);
    for (uint64_t i = 1; i <= n; ++i) {
        const Symbol q = query[i - 1];
        h_cur[0] = border(i);
        f_cur[0] = neg;
        int64_t e = neg;
        int64_t left = h_cur[0];
        for (uint64_t j = 1; j <= m; ++j) {
            const int64_t diag = add(h_prev[j - 1], q == target[j - 1] ? match : mismatch);
            int64_t f = extended(f_prev[j]);
            const int64_t f_open = add(h_prev[j], gap_open);
            if (f_open > f)
                f = f_open;
            f_cur[j] = f;
            e = extended(e);
            const int64_t e_open = add(left, gap_open);
            if (e_open > e)
                e = e_open;
            int64_t h = diag > f ? diag : f;
            if (e > h)
                h = e;
            h_cur[j] = h;
            left = h;
        }
        h_prev.swap(h_cur);
        f_prev.swap(f_cur);
    }
    return h_prev[m];
}

// Both scores of a prepared pair's channel ids.
inline int64_t scalar_local_affine_score(const PreparedPair &pair, int64_t match,
                                         int64_t mismatch, int64_t gap_open,
                                         int64_t gap_extend) {
    return scalar_local_affine_score(pair.query.data(), pair.query.size(), pair.target.data(),
                                     pair.target.size(), match, mismatch, gap_open, gap_extend);
}

inline int64_t scalar_global_affine_score(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap_open,
                                          int64_t gap_extend) {
    return scalar_global_affine_score(pair.query.data(), pair.query.size(), pair.target.data(),
                                      pair.target.size(), match, mismatch, gap_open, gap_extend);
}

QV_NAMESPACE_END
