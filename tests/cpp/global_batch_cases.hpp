// Shared checks of the global batch states and batch loops (linear and
// affine gaps), run with a tier's vector operations and with emulated ones:
// the builders' layouts, and every batch score against the one-pair road
// and a plain Needleman-Wunsch/Gotoh program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "channel_inputs.hpp"
#include "global_kernel_cases.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"

namespace global_batch_cases {

using namespace quorvan;
using channel_inputs::Batch;
using channel_inputs::ids;
using global_kernel_cases::Params;
using global_kernel_cases::scalar_global;

// A 40-symbol query with open -3 and extend -1: the slot of position 39
// caches H0 = -3 - 39 = -42 and E0 = -45; slots past the query hold the
// smallest value of T in both cached columns.  (At 32 lanes of 16 bits:
// two segments, position 39 in segment 1, lane 19; segment 0, lane 20 is
// the first padding slot.)
template <template <class> class Ops>
void check_boundary_example() {
    using T = int16_t;
    constexpr uint64_t lanes = Ops<T>::lanes;
    const Batch batch{std::vector<uint8_t>(40, 'A'), {ids("AC"), ids("")}};
    auto st = prepare_farrar_global_affine_batch<T, Ops>(batch, 2, -1, -3, -1);
    const uint64_t segments = (40 + lanes - 1) / lanes;
    ASSERT_EQ(st.segments, segments);
    ASSERT_EQ(st.boundary_h.size(), segments * lanes);
    ASSERT_EQ(st.boundary_e.size(), segments * lanes);
    const uint64_t at39 = (39 % segments) * lanes + 39 / segments;
    EXPECT_EQ(st.boundary_h[at39], -42);
    EXPECT_EQ(st.boundary_e[at39], -45);
    for (uint64_t s = 0; s < segments; ++s)
        for (uint64_t l = 0; l < lanes; ++l) {
            const uint64_t p = s + l * segments, i = s * lanes + l;
            const T h = p < 40 ? T(-3 - int64_t(p)) : std::numeric_limits<T>::min();
            const T e = p < 40 ? T(h - 3) : std::numeric_limits<T>::min();
            EXPECT_EQ(st.boundary_h[i], h) << "slot " << s << "," << l;
            EXPECT_EQ(st.boundary_e[i], e) << "slot " << s << "," << l;
        }
    if (lanes == 32) {
        EXPECT_EQ(at39, 1 * 32 + 19u);
        EXPECT_EQ(st.boundary_h[0 * 32 + 20], -32768);
        EXPECT_EQ(st.boundary_e[0 * 32 + 20], -32768);
    }
    // Both cached columns are what a reset computes for the pair's state.
    auto pair_state = prepare_farrar_affine<T, Ops>(channel_inputs::Pair{batch.query, ids("A")},
                                                    2, -1, -3, -1);
    reset_global_affine_boundary<T, Ops>(pair_state);
    EXPECT_EQ(pair_state.h_prev, st.boundary_h);
    EXPECT_EQ(pair_state.e, st.boundary_e);
    EXPECT_EQ((farrar_global_affine_batch_loop<T, Ops>(st)),
              (std::vector<int64_t>{scalar_global(batch.query, ids("AC"), {2, -1, -3, -1}), -42}));
}

// Rows follow first appearance over the targets: (x, y) then (z, x) give
// the alphabet x, y, z and the offset lists (0, S L) and (2 S L, 0).
template <class T, template <class> class Ops>
void check_offset_lists() {
    constexpr uint64_t lanes = Ops<T>::lanes;
    const Batch batch{ids("QQQQQ"), {ids("xy"), ids("zx"), ids("")}};
    auto lin = prepare_farrar_global_linear_batch<T, Ops>(batch, 2, -1, -1, 0, 64, 0);
    auto aff = prepare_farrar_global_affine_batch<T, Ops>(batch, 2, -1, -3, -1);
    const uint64_t row = lin.segments * lanes;
    const std::vector<std::vector<uint64_t>> want{{0, row}, {2 * row, 0}, {}};
    EXPECT_EQ(lin.target_column_offsets, want);
    EXPECT_EQ(aff.target_column_offsets, want);
    EXPECT_EQ(lin.symbol_map['x'], 0);
    EXPECT_EQ(lin.symbol_map['y'], 1);
    EXPECT_EQ(lin.symbol_map['z'], 2);
    EXPECT_EQ(lin.symbol_map['Q'], kNoProfileRow);
    EXPECT_EQ(lin.profile.size(), 3 * row);
    EXPECT_EQ(aff.profile.size(), 3 * row);
    // The query symbol that no target holds scores mismatch in every row.
    for (std::size_t i = 0; i < lin.profile.size(); ++i) EXPECT_EQ(lin.profile[i], T(-1));
    EXPECT_TRUE(lin.e.empty());
    EXPECT_EQ(lin.h_prev.size(), row);
    EXPECT_EQ(aff.e.size(), row);
    EXPECT_TRUE(lin.target_known_scores[2].known);
    EXPECT_EQ(lin.target_known_scores[2].score, -5);
    EXPECT_EQ(lin.target_lengths, (std::vector<uint64_t>{2, 2, 0}));
    EXPECT_EQ(aff.target_lengths, (std::vector<uint64_t>{2, 2, 0}));
}

// Empty query, no targets, empty targets, and targets whose scores the
// closed forms know (their offset lists are still built).
template <class T, template <class> class Ops>
void check_degenerate_batches() {
    constexpr uint64_t lanes = Ops<T>::lanes;
    {
        const Batch batch{{}, {ids(""), ids("AC"), ids("ACGTA")}};
        auto lin = prepare_farrar_global_linear_batch<T, Ops>(batch, 2, -1, -1);
        EXPECT_TRUE(lin.profile.empty());
        EXPECT_TRUE(lin.target_column_offsets.empty());
        EXPECT_EQ(lin.symbol_map['A'], kNoProfileRow);
        EXPECT_EQ((farrar_global_linear_batch_loop<T, Ops>(lin)),
                  (std::vector<int64_t>{0, -2, -5}));
        auto aff = prepare_farrar_global_affine_batch<T, Ops>(batch, 2, -1, -5, -1);
        EXPECT_EQ(aff.segments, 0u);
        EXPECT_TRUE(aff.profile.empty() && aff.boundary_h.empty() && aff.h_prev.empty());
        EXPECT_EQ(aff.target_lengths.size(), 3u);
        EXPECT_EQ((farrar_global_affine_batch_loop<T, Ops>(aff)),
                  (std::vector<int64_t>{0, -6, -9}));
    }
    {
        const Batch batch{ids("ACGT"), {}};
        auto lin = prepare_farrar_global_linear_batch<T, Ops>(batch, 2, -1, -2);
        EXPECT_EQ(lin.segments, (4 + lanes - 1) / lanes);
        EXPECT_EQ(lin.symbol_map['A'], kNoProfileRow);
        EXPECT_TRUE(lin.profile.empty() && lin.h_prev.empty());
        EXPECT_TRUE((farrar_global_linear_batch_loop<T, Ops>(lin)).empty());
        auto aff = prepare_farrar_global_affine_batch<T, Ops>(batch, 2, -1, -5, -1);
        EXPECT_EQ(aff.segments, (4 + lanes - 1) / lanes);
        EXPECT_TRUE(aff.boundary_h.empty() && aff.profile.empty());
        EXPECT_TRUE((farrar_global_affine_batch_loop<T, Ops>(aff)).empty());
    }
    {
        // match == mismatch: every score known, every list built.
        const Batch batch{ids("ACGT"), {ids("AC"), ids(""), ids("GGGGGG")}};
        auto lin = prepare_farrar_global_linear_batch<T, Ops>(batch, 1, 1, -2);
        ASSERT_EQ(lin.target_column_offsets.size(), 3u);
        EXPECT_EQ(lin.target_column_offsets[2].size(), 6u);
        for (const KnownScore &k : lin.target_known_scores) EXPECT_TRUE(k.known);
        EXPECT_EQ((farrar_global_linear_batch_loop<T, Ops>(lin)),
                  (std::vector<int64_t>{2 - 4, -8, 4 - 4}));
    }
    {
        // An empty target among others; a query that fills its segments
        // sends it to the unpadded variant, which scores it against nothing.
        for (const uint64_t n : {uint64_t(4), lanes, 2 * lanes + 1}) {
            const Batch batch{std::vector<uint8_t>(n, 'A'), {ids("AAT"), ids(""), ids("TA")}};
            if (!global_kernel_cases::fits<T>({2, -1, -2, -1}, n, 3)) continue;
            auto lin = prepare_farrar_global_linear_batch<T, Ops>(batch, 2, -1, -2);
            auto aff = prepare_farrar_global_affine_batch<T, Ops>(batch, 2, -1, -2, -1);
            const auto lin_scores = farrar_global_linear_batch_loop<T, Ops>(lin);
            const auto aff_scores = farrar_global_affine_batch_loop<T, Ops>(aff);
            aff.target_len = 0;
            EXPECT_EQ((global_affine_variant<T, Ops>(aff)),
                      n % lanes == 0 ? GlobalAffineVariant::unpadded : GlobalAffineVariant::padded);
            for (std::size_t t = 0; t < 3; ++t) {
                EXPECT_EQ(lin_scores[t], scalar_global(batch.query, batch.targets[t],
                                                       {2, -1, -2, -2}))
                    << "n " << n << " target " << t;
                EXPECT_EQ(aff_scores[t], scalar_global(batch.query, batch.targets[t],
                                                       {2, -1, -2, -1}))
                    << "n " << n << " target " << t;
            }
        }
    }
}

// Seeded batches of mixed lengths (empty, short, equal to the query, one
// long target) at query lengths around the lane count, every sign of every
// score: each batch score equals the one-pair road and the plain program,
// and a second run of the same state gives the same scores.
template <class T, template <class> class Ops>
void check_random_batches(uint64_t seed) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const Params params[] = {{2, -1, -3, -1}, {3, -1, -1, -3}, {1, -1, 0, 0},  {1, 2, -2, -1},
                             {2, -1, 2, 1},   {2, -1, 1, -1},  {-1, -2, -1, -1}, {5, -4, -6, -5}};
    const size_t lengths[] = {1, lanes - 1, lanes, lanes + 1, 2 * lanes + 1};
    for (const Params &p : params)
        for (size_t n : lengths) {
            if (n == 0) continue;
            const int alphabet = 1 + int(rng() % 4);
            Batch batch{global_kernel_cases::random_symbols(rng, n, alphabet), {}};
            const size_t count = 2 + rng() % 6;
            for (size_t k = 0; k < count; ++k) {
                const size_t m = k == 0 ? 0 : k == 1 ? n : k == 2 ? 3 * n + 5 : rng() % (n + 4);
                batch.targets.push_back(global_kernel_cases::random_symbols(rng, m, alphabet));
            }
            if (!global_kernel_cases::fits<T>(p, n, 3 * n + 5)) continue;
            const Params linear{p.match, p.mismatch, p.open, p.open};
            auto lin = prepare_farrar_global_linear_batch<T, Ops>(batch, p.match, p.mismatch,
                                                                  p.open);
            auto aff = prepare_farrar_global_affine_batch<T, Ops>(batch, p.match, p.mismatch,
                                                                  p.open, p.extend);
            const auto lin_scores = farrar_global_linear_batch_loop<T, Ops>(lin);
            const auto aff_scores = farrar_global_affine_batch_loop<T, Ops>(aff);
            ASSERT_EQ(lin_scores.size(), count);
            ASSERT_EQ(aff_scores.size(), count);
            for (size_t k = 0; k < count; ++k) {
                const auto &t = batch.targets[k];
                EXPECT_EQ(lin_scores[k], scalar_global(batch.query, t, linear))
                    << "linear lanes " << lanes << " n " << n << " target " << k;
                EXPECT_EQ(lin_scores[k],
                          (global_kernel_cases::linear_score<T, Ops>(batch.query, t, linear)));
                EXPECT_EQ(aff_scores[k], scalar_global(batch.query, t, p))
                    << "affine lanes " << lanes << " n " << n << " target " << k << " params "
                    << p.match << "/" << p.mismatch << "/" << p.open << "/" << p.extend;
                EXPECT_EQ(aff_scores[k],
                          (global_kernel_cases::affine_score<T, Ops>(batch.query, t, p)));
            }
            EXPECT_EQ((farrar_global_linear_batch_loop<T, Ops>(lin)), lin_scores);
            EXPECT_EQ((farrar_global_affine_batch_loop<T, Ops>(aff)), aff_scores);
        }
}

// Zero-floored Gotoh: the best local score, a gap of k symbols open + (k -
// 1) extend (the cell also lets a gap close and reopen at once).
inline int64_t scalar_local(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                            const Params &p) {
    constexpr int64_t neg = std::numeric_limits<int64_t>::min() / 4;
    const size_t m = t.size();
    std::vector<int64_t> h(m + 1, 0), v(m + 1, neg);
    int64_t best = 0;
    for (size_t i = 1; i <= q.size(); ++i) {
        int64_t diag = h[0], f = neg;
        for (size_t j = 1; j <= m; ++j) {
            v[j] = std::max(v[j] + p.extend, h[j] + p.open);
            f = std::max(f + p.extend, h[j - 1] + p.open);
            const int64_t cell = std::max(
                {int64_t(0), diag + (q[i - 1] == t[j - 1] ? p.match : p.mismatch), v[j], f});
            diag = h[j];
            h[j] = cell;
            best = std::max(best, cell);
        }
    }
    return best;
}

// Batches of more targets than lanes over a query of few distinct symbols
// (one of them in no target), so the batch loops score whole groups one
// target per lane: ragged lengths, empty targets, a short straggler and
// lanes left over; every score against the plain programs, global for
// every sign, local for gap scores of at most 0.
template <class T, template <class> class Ops>
void check_interleaved_batches(uint64_t seed) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const Params params[] = {{1, -1, -2, -1}, {1, -1, -1, -1}, {2, 1, -2, -2},  {1, -1, -1, -2},
                             {1, -1, 0, 0},   {1, 2, -2, -1},  {-1, -2, -1, -1}, {2, -1, 1, 1},
                             {1, -1, 2, -1}};
    for (const Params &p : params)
        for (const size_t n : {size_t(20), size_t(33)}) {
            const int64_t top = std::max({std::abs(p.match), std::abs(p.mismatch),
                                          std::abs(p.open), std::abs(p.extend)});
            const int64_t room = int64_t(std::numeric_limits<T>::max()) / top - int64_t(n);
            if (room < 8) continue;
            const size_t longest = size_t(std::min<int64_t>(room, 3 * int64_t(n)));
            Batch batch{global_kernel_cases::random_symbols(rng, n, 4), {}};
            batch.query[n / 2] = 'E';  // in no target
            const size_t count = 2 * lanes + 3;
            for (size_t k = 0; k < count; ++k) {
                size_t m = longest / 2 + rng() % (longest - longest / 2 + 1);
                if (k % 9 == 4) m = 0;
                if (k == count - 1) m = 1;
                batch.targets.push_back(global_kernel_cases::random_symbols(rng, m, 4));
            }
            const Params linear{p.match, p.mismatch, p.open, p.open};
            auto glin = prepare_farrar_global_linear_batch<T, Ops>(batch, p.match, p.mismatch,
                                                                   p.open);
            auto gaff = prepare_farrar_global_affine_batch<T, Ops>(batch, p.match, p.mismatch,
                                                                   p.open, p.extend);
            {
                // The groups really take the one-target-per-lane road.
                std::vector<int64_t> scratch(count);
                const auto done = interleaved_batch_scores<T, Ops, false>(
                    gaff, gaff.gap_open, gaff.gap_extend, nullptr, scratch);
                if (sizeof(T) < 8) {
                    EXPECT_GE(std::count(done.begin(), done.end(), 1), std::ptrdiff_t(lanes));
                }
            }
            const auto glin_scores = farrar_global_linear_batch_loop<T, Ops>(glin);
            const auto gaff_scores = farrar_global_affine_batch_loop<T, Ops>(gaff);
            const bool local = p.open <= 0 && p.extend <= 0;
            std::vector<int64_t> llin_scores, laff_scores;
            if (local) {
                auto llin = prepare_farrar_local_linear_batch<T, Ops>(batch, p.match, p.mismatch,
                                                                      p.open);
                auto laff = prepare_farrar_local_affine_batch<T, Ops>(batch, p.match, p.mismatch,
                                                                      p.open, p.extend);
                llin_scores = farrar_local_linear_batch_loop<T, Ops>(llin);
                laff_scores = farrar_local_affine_batch_loop<T, Ops>(laff);
            }
            for (size_t k = 0; k < count; ++k) {
                const auto &t = batch.targets[k];
                const auto where = [&] {
                    return ::testing::Message()
                           << "lanes " << lanes << " n " << n << " target " << k << " m "
                           << t.size() << " params " << p.match << "/" << p.mismatch << "/"
                           << p.open << "/" << p.extend;
                };
                EXPECT_EQ(glin_scores[k], scalar_global(batch.query, t, linear)) << where();
                EXPECT_EQ(gaff_scores[k], scalar_global(batch.query, t, p)) << where();
                if (local) {
                    EXPECT_EQ(llin_scores[k], scalar_local(batch.query, t, linear)) << where();
                    EXPECT_EQ(laff_scores[k], scalar_local(batch.query, t, p)) << where();
                }
            }
        }
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    check_interleaved_batches<T, Ops>(seed + 1);
    check_offset_lists<T, Ops>();
    check_degenerate_batches<T, Ops>();
    check_random_batches<T, Ops>(seed);
}

}  // namespace global_batch_cases
