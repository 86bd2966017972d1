// Cases of the linear full-matrix traceback: a row-by-row scalar traceback
// with the same tie rules is the yardstick; the kernels under test fill by
// anti-diagonal vectors of any lane count and must give the very same
// records.  Include the ops' backend header (or define QV_SIMD_TARGET) first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "random_symbols.hpp"
#include "traceback/profile_traceback.hpp"

namespace profile_traceback_cases {

using namespace quorvan;

// Rows i = 0..n, columns j = 0..m; directions 0 stop, 1 diagonal, 2 from
// above ("D"), 3 from the left ("I"); exact in int64.
inline AlignmentPath scalar_traceback(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                                      int64_t match, int64_t mismatch, int64_t gap, bool local) {
    const size_t n = q.size(), m = t.size();
    if (local && (n == 0 || m == 0))
        return empty_alignment_path();
    std::vector<int64_t> h((n + 1) * (m + 1));
    std::vector<uint8_t> d((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) { return i * (m + 1) + j; };
    if (!local) {
        for (size_t j = 1; j <= m; ++j) h[at(0, j)] = int64_t(j) * gap, d[at(0, j)] = 3;
        for (size_t i = 1; i <= n; ++i) h[at(i, 0)] = int64_t(i) * gap, d[at(i, 0)] = 2;
    }
    int64_t best = 0;
    size_t bi = 0, bj = 0;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int64_t v = h[at(i - 1, j - 1)] + (q[i - 1] == t[j - 1] ? match : mismatch);
            uint8_t src = 1;
            if (h[at(i - 1, j)] + gap > v) v = h[at(i - 1, j)] + gap, src = 2;
            if (h[at(i, j - 1)] + gap > v) v = h[at(i, j - 1)] + gap, src = 3;
            if (local && v <= 0) v = 0, src = 0;
            h[at(i, j)] = v;
            d[at(i, j)] = src;
            if (local && v > best) best = v, bi = i, bj = j;
        }
    if (!local) best = h[at(n, m)], bi = n, bj = m;
    size_t i = bi, j = bj;
    std::string ops;
    while ((i || j) && d[at(i, j)]) {
        if (d[at(i, j)] == 1) {
            --i, --j;
            ops += q[i] == t[j] ? '=' : 'X';
        } else if (d[at(i, j)] == 2) {
            ops += 'D', --i;
        } else {
            ops += 'I', --j;
        }
    }
    std::reverse(ops.begin(), ops.end());
    return make_alignment_path(best, i, bi, j, bj, ops);
}

inline void expect_same(const AlignmentPath &got, const AlignmentPath &want, const std::string &what) {
    EXPECT_EQ(got.score, want.score) << what;
    EXPECT_EQ(got.query_start, want.query_start) << what;
    EXPECT_EQ(got.query_end, want.query_end) << what;
    EXPECT_EQ(got.target_start, want.target_start) << what;
    EXPECT_EQ(got.target_end, want.target_end) << what;
    EXPECT_EQ(got.operations, want.operations) << what;
}

struct Params {
    int64_t match, mismatch, gap;
};

// Random pairs of lengths around the lane count, every sign of mismatch and
// gap, local (path and CIGAR) and global, at the score type T, whose range
// must hold (n + m) x 3.
template <class T, template <class> class Ops>
void check_all(uint64_t seed, size_t longest) {
    constexpr size_t L = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const size_t lengths[] = {0, 1, 2, L - 1 ? L - 1 : 1, L, L + 1, 2 * L + 1, longest};
    for (size_t n : lengths)
        for (size_t m : lengths) {
            if (n > longest || m > longest) continue;
            const auto q = test_inputs::random_symbols(rng, n, 1 + int(rng() % 4));
            const auto t = test_inputs::random_symbols(rng, m, 1 + int(rng() % 4));
            for (const Params p : {Params{2, -1, -1}, Params{1, -3, -2}, Params{2, -1, 1},
                                   Params{3, 1, 0}, Params{-1, -2, -3}, Params{2, 2, 1}}) {
                const std::string what = "lanes " + std::to_string(L) + " n " + std::to_string(n) +
                                         " m " + std::to_string(m) + " params " +
                                         std::to_string(p.match) + "/" + std::to_string(p.mismatch) +
                                         "/" + std::to_string(p.gap);
                const AlignmentPath local = profile_traceback::local_profile_traceback<T, Ops>(
                    q.data(), n, t.data(), m, T(p.match), T(p.mismatch), T(p.gap));
                expect_same(local, scalar_traceback(q, t, p.match, p.mismatch, p.gap, true), what);
                EXPECT_EQ((profile_traceback::local_profile_traceback_cigar<T, Ops>(
                              q.data(), n, t.data(), m, T(p.match), T(p.mismatch), T(p.gap))),
                          local.cigar)
                    << what;
                expect_same(profile_traceback::global_profile_traceback<T, Ops>(
                                q.data(), n, t.data(), m, T(p.match), T(p.mismatch), T(p.gap)),
                            scalar_traceback(q, t, p.match, p.mismatch, p.gap, false), what);
            }
        }
}

}  // namespace profile_traceback_cases
