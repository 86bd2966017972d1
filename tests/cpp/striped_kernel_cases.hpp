// Shared checks of the striped local linear kernel, run once with the real
// vector operations of the build and once with emulated ones of any lane
// count.  States are built by hand here, independently of the library's
// profile builder, so a layout mistake on either side shows up.
#pragma once

#include "random_symbols.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "farrar/kernels/local_linear_kernel.hpp"

namespace striped_cases {

using namespace quorvan;

// Plain zero-floored Smith-Waterman with a linear gap score.
inline int64_t scalar_local_score(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                                  int64_t match, int64_t mismatch, int64_t gap) {
    std::vector<int64_t> prev(t.size() + 1, 0), cur(t.size() + 1, 0);
    int64_t best = 0;
    for (size_t i = 1; i <= q.size(); ++i) {
        cur[0] = 0;
        for (size_t j = 1; j <= t.size(); ++j) {
            int64_t h = prev[j - 1] + (q[i - 1] == t[j - 1] ? match : mismatch);
            h = std::max({int64_t(0), h, prev[j] + gap, cur[j - 1] + gap});
            cur[j] = h;
            best = std::max(best, h);
        }
        std::swap(prev, cur);
    }
    return best;
}

// A state with a profile row per distinct target symbol.  Padding slots get
// `padding` (the library uses min(mismatch, 0)).
template <class T, std::size_t lanes>
FarrarLinearState<T> hand_built_state(const std::vector<uint8_t> &q,
                                      const std::vector<uint8_t> &t, T match, T mismatch,
                                      T gap, T padding) {
    FarrarLinearState<T> st;
    st.gap = gap;
    st.query_len = q.size();
    st.target_len = t.size();
    st.segments = (q.size() + lanes - 1) / lanes;
    std::fill(std::begin(st.symbol_map), std::end(st.symbol_map), uint16_t(0xFFFF));
    std::vector<uint8_t> rows;
    for (uint8_t c : t)
        if (st.symbol_map[c] == 0xFFFF) {
            st.symbol_map[c] = uint16_t(rows.size());
            rows.push_back(c);
        }
    const uint64_t per_row = st.segments * lanes;
    st.profile.assign(rows.size() * per_row, padding);
    for (size_t r = 0; r < rows.size(); ++r)
        for (uint64_t s = 0; s < st.segments; ++s)
            for (uint64_t l = 0; l < lanes; ++l) {
                const uint64_t p = s + l * st.segments;
                if (p < q.size())
                    st.profile[r * per_row + s * lanes + l] = q[p] == rows[r] ? match : mismatch;
            }
    for (uint8_t c : t)
        st.column_offsets.push_back(st.symbol_map[c] * per_row);
    st.h_prev.assign(per_row, T(0));
    st.h_cur.assign(per_row, T(0));
    st.e.assign(per_row, T(0));
    return st;
}

using test_inputs::random_symbols;

struct Params {
    int64_t match, mismatch, gap;
};

// Random pairs whose score bound fits T, at query lengths around the lane
// and segment boundaries, for every sign of the substitution scores.
template <class T, template <class> class Ops>
void check_random_pairs_against_scalar(uint64_t seed) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const Params params[] = {{2, -1, -1}, {1, -3, -2}, {3, 2, -1}, {1, 2, -1},
                             {2, -1, 0},  {1, 1, -1},  {2, 0, -3}, {1, -1, 0}};
    const size_t lengths[] = {1, lanes - 1, lanes, lanes + 1, 2 * lanes + 1, 3 * lanes};
    for (const Params &p : params)
        for (size_t n : lengths) {
            if (n == 0) continue;
            for (int rep = 0; rep < 4; ++rep) {
                const size_t m = 1 + rng() % (2 * n + 3);
                const int64_t top = std::max({std::abs(p.match), std::abs(p.mismatch),
                                              std::abs(p.gap)});
                if (int64_t(n + m) * top > int64_t(std::numeric_limits<T>::max()))
                    continue;
                const auto q = random_symbols(rng, n, 1 + rep);
                const auto t = random_symbols(rng, m, 1 + rep);
                auto st = hand_built_state<T, lanes>(q, t, T(p.match), T(p.mismatch), T(p.gap),
                                                     T(std::min<int64_t>(p.mismatch, 0)));
                const int64_t want = scalar_local_score(q, t, p.match, p.mismatch, p.gap);
                EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), want)
                    << "lanes " << lanes << " n " << n << " m " << m << " params " << p.match
                    << "/" << p.mismatch << "/" << p.gap;
                // A second run on the same state gives the same score.
                EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), want);
            }
        }
}

// Vertical gaps that must cross many lane boundaries: the query holds the
// target's symbols far apart, so the best path runs down a long gap.
template <class T, template <class> class Ops>
void check_long_vertical_gaps() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    const size_t n = std::min<size_t>(3 * lanes + 1, size_t(std::numeric_limits<T>::max()) / 4);
    std::vector<uint8_t> q(n, 'C');
    q.front() = 'A';
    q.back() = 'B';
    for (size_t k = 0; k < n; k += 3) q[k] = 'A';
    const std::vector<uint8_t> t = {'A', 'A', 'B', 'A'};
    for (int64_t gap : {0, -1}) {
        auto st = hand_built_state<T, lanes>(q, t, T(3), T(-1), T(gap), T(-1));
        EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), scalar_local_score(q, t, 3, -1, gap))
            << "lanes " << lanes << " gap " << gap;
    }
}

template <class T, template <class> class Ops>
void check_state_shortcuts() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    const std::vector<uint8_t> q = {'A', 'C', 'G', 'T'}, t = {'A', 'C', 'G', 'A'};
    auto st = hand_built_state<T, lanes>(q, t, T(2), T(-1), T(-1), T(-1));
    EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), 6);

    // A known score is returned without touching the work columns.
    st.known = true;
    st.known_score = 42;
    st.h_prev.assign(st.h_prev.size(), T(7));
    EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), 42);
    EXPECT_EQ(st.h_prev.front(), T(7));

    st.known = false;
    st.column_offsets.clear();
    EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), 0);
    FarrarLinearState<T> empty;
    EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(empty)), 0);
}

// The batch loop scores each target with its own offsets and known score;
// a target without an offset list scores its known score.
template <class T, template <class> class Ops>
void check_batch_loop() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    const std::vector<uint8_t> q = {'A', 'C', 'G', 'T', 'A'};
    const std::vector<std::vector<uint8_t>> targets = {{'A', 'C', 'T'}, {}, {'G', 'T', 'A', 'A'}};
    std::vector<uint8_t> all;
    for (const auto &t : targets) all.insert(all.end(), t.begin(), t.end());
    FarrarLinearBatchState<T> batch;
    static_cast<FarrarLinearState<T> &>(batch) =
        hand_built_state<T, lanes>(q, all, T(2), T(-1), T(-1), T(-1));
    batch.column_offsets.clear();
    for (const auto &t : targets) {
        std::vector<uint64_t> offsets;
        for (uint8_t c : t) offsets.push_back(batch.symbol_map[c] * batch.segments * lanes);
        batch.target_column_offsets.push_back(offsets);
        batch.target_lengths.push_back(t.size());
        batch.target_known_scores.push_back(t.empty() ? KnownScore{0, true} : KnownScore{});
    }
    const std::vector<int64_t> want = {scalar_local_score(q, targets[0], 2, -1, -1), 0,
                                       scalar_local_score(q, targets[2], 2, -1, -1)};
    EXPECT_EQ((farrar_local_linear_batch_loop<T, Ops>(batch)), want);
    EXPECT_EQ((farrar_local_linear_batch_loop<T, Ops>(batch)), want);
    // Fewer offset lists than targets: the last one has none and scores 0.
    batch.target_column_offsets.pop_back();
    EXPECT_EQ((farrar_local_linear_batch_loop<T, Ops>(batch)),
              (std::vector<int64_t>{want[0], 0, 0}));
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    check_state_shortcuts<T, Ops>();
    check_random_pairs_against_scalar<T, Ops>(seed);
    check_long_vertical_gaps<T, Ops>();
    check_batch_loop<T, Ops>();
}

}  // namespace striped_cases
