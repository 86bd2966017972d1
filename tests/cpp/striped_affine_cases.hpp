// Shared checks of the striped local affine kernel, run once with the real
// vector operations of the build and once with emulated ones of any lane
// count, against a plain Gotoh dynamic program in 64-bit arithmetic.
#pragma once

#include "random_symbols.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "channel_inputs.hpp"

namespace striped_affine_cases {

using namespace quorvan;

using channel_inputs::Batch;
using channel_inputs::ids;
using channel_inputs::Pair;

struct Params {
    int64_t match, mismatch, open, extend;
};

// Zero-floored Gotoh: V down the query, F along the target, a gap of k
// symbols open + (k - 1) extend, gap states minus infinity at the border.
inline int64_t scalar_gotoh(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                            const Params &p) {
    constexpr int64_t neg = std::numeric_limits<int64_t>::min() / 4;
    const size_t m = t.size();
    std::vector<int64_t> h(m + 1, 0), v(m + 1, neg);
    int64_t best = 0;
    for (size_t i = 1; i <= q.size(); ++i) {
        int64_t diag = 0, f = neg, left = 0;
        for (size_t j = 1; j <= m; ++j) {
            v[j] = std::max(v[j] + p.extend, h[j] + p.open);
            f = std::max(f + p.extend, left + p.open);
            const int64_t cell = std::max(
                {int64_t(0), diag + (q[i - 1] == t[j - 1] ? p.match : p.mismatch), v[j], f});
            diag = h[j];
            h[j] = cell;
            left = cell;
            best = std::max(best, cell);
        }
    }
    return best;
}

template <class T>
bool fits(const Params &p, size_t n, size_t m) {
    const int64_t top = std::max({std::abs(p.match), std::abs(p.mismatch), std::abs(p.open),
                                  std::abs(p.extend)});
    return int64_t(n + m) * top <= int64_t(std::numeric_limits<T>::max());
}

template <class T, template <class> class Ops>
int64_t striped_score(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                      const Params &p) {
    auto state = prepare_farrar_affine<T, Ops>(Pair{q, t}, p.match, p.mismatch, p.open, p.extend);
    return farrar_local_affine_kernel<T, Ops>(state, state.column_offsets.data(),
                                              state.column_offsets.size());
}

using test_inputs::random_symbols;

// Both regimes (extend >= open: one closed-form carry; extend < open: a gap
// that closes and reopens), zero gap scores, every sign of the substitution
// scores, at query lengths around the lane and segment boundaries.
template <class T, template <class> class Ops>
void check_random_pairs_against_scalar(uint64_t seed) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const Params params[] = {{2, -1, -3, -1}, {2, -3, -5, -2}, {3, -1, -1, -3},
                             {2, -1, -2, -2}, {1, -1, 0, -1},  {2, -2, -3, 0},
                             {1, -1, 0, 0},   {1, 2, -2, -1},  {2, 0, -1, -4},
                             {5, -4, -6, -5}, {-1, -2, -1, -1}};
    const size_t lengths[] = {1, 2, lanes - 1, lanes, lanes + 1, 2 * lanes + 1, 3 * lanes,
                              5 * lanes + 2};
    for (const Params &p : params)
        for (size_t n : lengths) {
            if (n == 0) continue;
            for (int rep = 0; rep < 4; ++rep) {
                const size_t m = 1 + rng() % (2 * n + 3);
                if (!fits<T>(p, n, m)) continue;
                const auto q = random_symbols(rng, n, 1 + rep);
                const auto t = random_symbols(rng, m, 1 + rep);
                auto state =
                    prepare_farrar_affine<T, Ops>(Pair{q, t}, p.match, p.mismatch, p.open, p.extend);
                const int64_t want = scalar_gotoh(q, t, p);
                const auto run = [&] {
                    return farrar_local_affine_kernel<T, Ops>(state, state.column_offsets.data(),
                                                              state.column_offsets.size());
                };
                EXPECT_EQ(run(), want) << "lanes " << lanes << " n " << n << " m " << m
                                       << " params " << p.match << "/" << p.mismatch << "/"
                                       << p.open << "/" << p.extend;
                // The work columns start again from zero on every run.
                EXPECT_EQ(run(), want);
            }
        }
}

// A target that is the query with a long run removed: the best path holds
// one vertical gap that crosses several lane boundaries (and so needs the
// carry), in both regimes.
template <class T, template <class> class Ops>
void check_long_vertical_gaps() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(lanes);
    const size_t n = 6 * lanes + 3;
    const auto q = random_symbols(rng, n, 4);
    for (size_t cut : {size_t(1), lanes / 2, 2 * lanes + 1}) {
        for (size_t run : {size_t(2), lanes + 1, 3 * lanes}) {
            if (cut + run >= n) continue;
            std::vector<uint8_t> t(q.begin(), q.begin() + cut);
            t.insert(t.end(), q.begin() + cut + run, q.end());
            for (const Params &p : {Params{3, -2, -4, -1}, Params{3, -2, -1, -2},
                                    Params{4, -3, -2, 0}}) {
                if (!fits<T>(p, n, t.size())) continue;
                EXPECT_EQ((striped_score<T, Ops>(q, t, p)), scalar_gotoh(q, t, p))
                    << "lanes " << lanes << " cut " << cut << " run " << run;
                // The same gap running along the target instead.
                EXPECT_EQ((striped_score<T, Ops>(t, q, p)), scalar_gotoh(t, q, p))
                    << "lanes " << lanes << " cut " << cut << " run " << run;
            }
        }
    }
}

// The best path runs A, a vertical gap over the X symbols (crossing lane
// boundaries), straight into a horizontal gap over the Y symbols, then B:
// substituting X for Y costs far more than the two gaps.
template <class T, template <class> class Ops>
void check_vertical_gap_turning_horizontal() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    for (size_t k : {size_t(2), lanes + 2, 2 * lanes + 1}) {
        std::vector<uint8_t> q{'A', 'A'}, t{'A', 'A'};
        q.insert(q.end(), k, 'X');
        t.insert(t.end(), k / 2 + 1, 'Y');
        q.insert(q.end(), {'B', 'B'});
        t.insert(t.end(), {'B', 'B'});
        const int64_t gap_cost = int64_t(k + k / 2 + 1);
        for (const Params &p : {Params{2 * gap_cost, -8 * gap_cost, -3, -1},
                                Params{2 * gap_cost, -8 * gap_cost, -1, -2}}) {
            if (!fits<T>(p, q.size(), t.size())) continue;
            const int64_t want = scalar_gotoh(q, t, p);
            EXPECT_GT(want, 2 * p.match);  // the gaps are taken
            EXPECT_EQ((striped_score<T, Ops>(q, t, p)), want) << "lanes " << lanes << " k " << k;
        }
    }
}

template <class T, template <class> class Ops>
void check_documented_pairs() {
    // One segment: every lane above 0 is padding, and the 8-bit carry steps
    // (-5 x 32 for the top shift) fall below the type's range.
    EXPECT_EQ((striped_score<T, Ops>(ids("A"), ids("C"), {2, -1, -6, -5})), 0);
    EXPECT_EQ((striped_score<T, Ops>(ids("AACGG"), ids("AAGG"), {2, -3, -2, -1})), 6);
    EXPECT_EQ((striped_score<T, Ops>(ids("AACCGG"), ids("AAGG"), {2, -3, -2, -1})), 5);
    EXPECT_EQ((striped_score<T, Ops>(ids("AACCCGG"), ids("AAGG"), {2, -3, -2, -1})), 4);
    EXPECT_EQ((striped_score<T, Ops>(ids("AACCGG"), ids("AAGG"), {2, -3, -3, 0})), 5);
    // No common symbol.
    EXPECT_EQ((striped_score<T, Ops>(ids("AAAA"), ids("CC"), {2, -1, -1, -1})), 0);
}

template <class T, template <class> class Ops>
void check_empty_sides() {
    EXPECT_EQ((striped_score<T, Ops>({}, {'A'}, {2, -1, -2, -1})), 0);
    EXPECT_EQ((striped_score<T, Ops>({'A'}, {}, {2, -1, -2, -1})), 0);
    FarrarAffineState<T> empty;
    EXPECT_EQ((farrar_local_affine_kernel<T, Ops>(empty, nullptr, 0)), 0);
}

// Each target with its own offsets; an empty target, and a target without
// an offset list, score 0.
template <class T, template <class> class Ops>
void check_batch_loop() {
    const Params p{2, -1, -3, -1};
    const Batch batch{{'A', 'C', 'G', 'T', 'A', 'C'},
                      {{'A', 'C', 'T'}, {}, {'G', 'T', 'T', 'A', 'C'}, {'C', 'C', 'G', 'T'}}};
    auto state =
        prepare_farrar_local_affine_batch<T, Ops>(batch, p.match, p.mismatch, p.open, p.extend);
    std::vector<int64_t> want;
    for (const auto &t : batch.targets) want.push_back(scalar_gotoh(batch.query, t, p));
    EXPECT_EQ((farrar_local_affine_batch_loop<T, Ops>(state)), want);
    EXPECT_EQ((farrar_local_affine_batch_loop<T, Ops>(state)), want);
    EXPECT_EQ(state.target_len, batch.targets.back().size());
    state.target_column_offsets.pop_back();
    want.back() = 0;
    EXPECT_EQ((farrar_local_affine_batch_loop<T, Ops>(state)), want);

    const Batch no_query{{}, {{'A'}, {'C', 'A'}}};
    auto empty =
        prepare_farrar_local_affine_batch<T, Ops>(no_query, p.match, p.mismatch, p.open, p.extend);
    EXPECT_EQ((farrar_local_affine_batch_loop<T, Ops>(empty)), (std::vector<int64_t>{0, 0}));
    const Batch no_targets{{'A'}, {}};
    auto none =
        prepare_farrar_local_affine_batch<T, Ops>(no_targets, p.match, p.mismatch, p.open, p.extend);
    EXPECT_TRUE((farrar_local_affine_batch_loop<T, Ops>(none)).empty());
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    check_empty_sides<T, Ops>();
    check_documented_pairs<T, Ops>();
    check_random_pairs_against_scalar<T, Ops>(seed);
    check_long_vertical_gaps<T, Ops>();
    check_vertical_gap_turning_horizontal<T, Ops>();
    check_batch_loop<T, Ops>();
}

}  // namespace striped_affine_cases
