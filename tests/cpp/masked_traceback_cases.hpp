// Shared checks of the masked striped local traceback, run with the tier's
// vector operations and with emulated ones of any lane count: the traced
// alignment must be exactly the full-matrix one (same score, end cell, start
// and operations), whatever the lane count and the width.
#pragma once

#include "random_symbols.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "traceback/masked_local_kernel.hpp"

namespace masked_cases {

using namespace quorvan;

struct Pair {
    std::vector<uint8_t> query;
    std::vector<uint8_t> target;
};

struct Traced {
    int64_t score = 0;
    uint64_t query_start = 0, query_end = 0, target_start = 0, target_end = 0;
    std::string ops;
    bool operator==(const Traced &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Traced &t) {
    return os << t.score << " q[" << t.query_start << "," << t.query_end << ") t["
              << t.target_start << "," << t.target_end << ") " << t.ops;
}

// Full matrix: the diagonal unless a gap is strictly above it, then "D"
// unless the horizontal value is strictly above the vertical one; end cell
// the first strict maximum in query-major order; the walk stops at 0.
inline Traced full_matrix(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                          int64_t match, int64_t mismatch, int64_t gap) {
    const size_t n = q.size(), m = t.size();
    std::vector<int64_t> h((n + 1) * (m + 1), 0);
    std::vector<char> src((n + 1) * (m + 1), 0);
    Traced r;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const int64_t diag = h[(i - 1) * (m + 1) + j - 1] + (q[i - 1] == t[j - 1] ? match : mismatch);
            const int64_t up = h[(i - 1) * (m + 1) + j] + gap;
            const int64_t left = h[i * (m + 1) + j - 1] + gap;
            const int64_t v = std::max({int64_t(0), diag, up, left});
            h[i * (m + 1) + j] = v;
            if (v > 0)
                src[i * (m + 1) + j] = diag >= up && diag >= left ? 'M' : up >= left ? 'D' : 'I';
            if (v > r.score) {
                r.score = v;
                r.query_end = i;
                r.target_end = j;
            }
        }
    if (r.score <= 0)
        return Traced{};
    size_t i = r.query_end, j = r.target_end;
    while (i > 0 && j > 0 && src[i * (m + 1) + j] != 0) {
        const char s = src[i * (m + 1) + j];
        if (s == 'M') {
            r.ops += q[i - 1] == t[j - 1] ? '=' : 'X';
            --i, --j;
        } else if (s == 'D') {
            r.ops += 'D';
            --i;
        } else {
            r.ops += 'I';
            --j;
        }
    }
    std::reverse(r.ops.begin(), r.ops.end());
    r.query_start = i;
    r.target_start = j;
    return r;
}

template <class T, template <class> class Ops>
Traced masked(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t, int64_t match,
              int64_t mismatch, int64_t gap) {
    const Pair pair{q, t};
    TracebackPlanes planes(0, 0);
    const BestCell best = masked_local_pass<T, Ops>(pair, match, mismatch, gap, planes);
    Traced r;
    if (best.score <= 0)
        return r;
    r.score = best.score;
    r.query_end = best.query_end;
    r.target_end = best.target_end;
    uint64_t i = best.query_end, j = best.target_end;
    walk_masked_planes(q.data(), t.data(), planes, i, j, Ops<T>::lanes,
                       [&](char op) { r.ops += op; });
    std::reverse(r.ops.begin(), r.ops.end());
    r.query_start = i;
    r.target_start = j;
    return r;
}

inline std::vector<uint8_t> ids(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// The examples of the kernel's contract, at every lane count.
template <class T, template <class> class Ops>
void check_examples() {
    struct Case {
        const char *q, *t;
        int64_t match, mismatch, gap;
        Traced want;
    };
    const Case cases[] = {
        {"ACGT", "AGT", 2, -1, -1, {5, 0, 4, 0, 3, "=D=="}},
        {"GATTACA", "GCATGCT", 2, -1, -1, {5, 0, 3, 0, 4, "=I=="}},
        {"CACA", "ACCA", 2, -1, -1, {5, 0, 4, 1, 4, "=D=="}},
        {"A", "AA", 1, -1, -1, {1, 0, 1, 0, 1, "="}},
        {"AA", "A", 1, -1, -1, {1, 0, 1, 0, 1, "="}},
        {"ACGT", "TTTT", 2, -1, -1, {2, 3, 4, 0, 1, "="}},
        {"AXB", "AYB", 1, -1, 0, {2, 0, 3, 0, 3, "=ID="}},
        {"AC", "GT", 1, -1, -1, {}},
        {"", "ACG", 2, -1, -1, {}},
        {"ACG", "", 2, -1, -1, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ((masked<T, Ops>(ids(c.q), ids(c.t), c.match, c.mismatch, c.gap)), c.want)
            << "lanes " << Ops<T>::lanes << " " << c.q << "/" << c.t;
        EXPECT_EQ(full_matrix(ids(c.q), ids(c.t), c.match, c.mismatch, c.gap), c.want);
    }
}

// Random pairs whose score bound fits T, at query lengths around the lane
// and segment boundaries, for gaps 0 to -3 and every sign of the mismatch.
template <class T, template <class> class Ops>
void check_random_pairs(uint64_t seed) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    struct Params {
        int64_t match, mismatch, gap;
    };
    const Params params[] = {{2, -1, -1}, {1, -3, -2}, {3, 2, -1}, {1, 1, 0},
                             {2, -1, 0},  {1, 0, -1},  {2, 0, -3}, {1, -1, 0}};
    const size_t lengths[] = {1, 2, lanes - 1, lanes, lanes + 1, 2 * lanes + 1, 3 * lanes};
    for (const Params &p : params)
        for (size_t n : lengths) {
            if (n == 0) continue;
            for (int rep = 0; rep < 4; ++rep) {
                const size_t m = 1 + rng() % (2 * n + 3);
                const int64_t top = std::max({std::abs(p.match), std::abs(p.mismatch),
                                              std::abs(p.gap)});
                if (int64_t(n + m) * top >= int64_t(std::numeric_limits<T>::max()))
                    continue;
                const auto q = test_inputs::random_symbols(rng, n, 1 + rep);
                const auto t = test_inputs::random_symbols(rng, m, 1 + rep);
                EXPECT_EQ((masked<T, Ops>(q, t, p.match, p.mismatch, p.gap)),
                          full_matrix(q, t, p.match, p.mismatch, p.gap))
                    << "lanes " << lanes << " n " << n << " m " << m << " params " << p.match
                    << "/" << p.mismatch << "/" << p.gap;
            }
        }
}

// Vertical gaps that cross many lane boundaries, and ties between a long
// vertical gap and a horizontal one (gap 0 makes them common).
template <class T, template <class> class Ops>
void check_long_vertical_gaps() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    const size_t n = std::min<size_t>(3 * lanes + 1, size_t(std::numeric_limits<T>::max()) / 8);
    std::vector<uint8_t> q(n, 'C');
    for (size_t k = 0; k < n; k += 3) q[k] = 'A';
    q.back() = 'B';
    const std::vector<uint8_t> targets[] = {{'A', 'A', 'B', 'A'}, {'A', 'C', 'B'},
                                            {'C', 'A', 'C', 'C', 'B'}};
    for (const auto &t : targets)
        for (int64_t gap : {0, -1})
            EXPECT_EQ((masked<T, Ops>(q, t, 3, -1, gap)), full_matrix(q, t, 3, -1, gap))
                << "lanes " << lanes << " gap " << gap;
}

template <class T, template <class> class Ops>
void check_planes_and_best() {
    // Plane words: one per column and segment, only the real lanes used.
    constexpr std::size_t lanes = Ops<T>::lanes;
    const auto q = std::vector<uint8_t>(lanes + 2, 'A');
    const auto t = ids("AAA");
    const uint64_t segments = (q.size() + lanes - 1) / lanes;
    TracebackPlanes planes(0, 0);
    const BestCell best = masked_local_pass<T, Ops>(Pair{q, t}, 1, -1, -1, planes);
    EXPECT_EQ(planes.step, segments);
    EXPECT_EQ(planes.plane0.size(), 3 * segments);
    EXPECT_EQ(planes.plane1.size(), 3 * segments);
    const auto mask = lane_mask(q.size(), segments, lanes);
    for (size_t w = 0; w < 3 * segments; ++w) {
        EXPECT_EQ(planes.plane0[w] & ~mask[w % segments], 0u);
        EXPECT_EQ(planes.plane1[w] & ~mask[w % segments], 0u);
    }
    EXPECT_EQ(best.score, 3);
    EXPECT_EQ(best.query_end, 3u);
    EXPECT_EQ(best.target_end, 3u);
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    check_examples<T, Ops>();
    check_random_pairs<T, Ops>(seed);
    check_long_vertical_gaps<T, Ops>();
    check_planes_and_best<T, Ops>();
}

}  // namespace masked_cases
