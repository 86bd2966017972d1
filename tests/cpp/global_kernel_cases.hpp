// Shared checks of the striped global kernels (linear and affine gaps), run
// once with the vector operations of a tier and once with emulated ones of
// any lane count, against a plain Needleman-Wunsch/Gotoh program in 64-bit
// arithmetic.
#pragma once

#include "random_symbols.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "channel_inputs.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/global_linear_kernel.hpp"
#include "farrar/kernels/linear_state.hpp"

namespace global_kernel_cases {

using namespace quorvan;

using channel_inputs::ids;
using channel_inputs::Pair;

struct Params {
    int64_t match, mismatch, open, extend;
};

// Gotoh's global recurrence: border H(i, 0) = open + (i - 1) extend, gap
// states minus infinity at the border, a gap of k symbols open + (k - 1)
// extend; open == extend is the linear gap.
inline int64_t scalar_global(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                             const Params &p) {
    constexpr int64_t neg = std::numeric_limits<int64_t>::min() / 4;
    const size_t n = q.size(), m = t.size();
    const auto border = [&](size_t k) { return k == 0 ? 0 : p.open + int64_t(k - 1) * p.extend; };
    std::vector<int64_t> h(m + 1), v(m + 1, neg);
    for (size_t j = 0; j <= m; ++j) h[j] = border(j);
    for (size_t i = 1; i <= n; ++i) {
        int64_t diag = h[0], f = neg;
        h[0] = border(i);
        for (size_t j = 1; j <= m; ++j) {
            v[j] = std::max(v[j] + p.extend, h[j] + p.open);
            f = std::max(f + p.extend, h[j - 1] + p.open);
            const int64_t cell =
                std::max({diag + (q[i - 1] == t[j - 1] ? p.match : p.mismatch), v[j], f});
            diag = h[j];
            h[j] = cell;
        }
    }
    return h[m];
}

template <class T>
bool fits(const Params &p, size_t n, size_t m) {
    const int64_t top = std::max({std::abs(p.match), std::abs(p.mismatch), std::abs(p.open),
                                  std::abs(p.extend)});
    return int64_t(n + m) * top <= int64_t(std::numeric_limits<T>::max());
}

// The one-pair roads: the global affine state (variant by the rule) and the
// global linear state (closed forms first).
template <class T, template <class> class Ops>
int64_t affine_score(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                     const Params &p) {
    auto state = prepare_farrar_affine<T, Ops>(Pair{q, t}, p.match, p.mismatch, p.open, p.extend);
    return farrar_global_affine_kernel<T, Ops>(state);
}

template <class T, template <class> class Ops>
int64_t linear_score(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                     const Params &p) {
    auto state = prepare_farrar_global_linear<T, Ops>(Pair{q, t}, p.match, p.mismatch, p.open);
    return farrar_global_linear_kernel<T, Ops>(state);
}

using test_inputs::random_symbols;

// Every sign of every score, both carry regimes (open <= extend, and
// open > extend, where a gap closes and reopens at once), at query lengths
// around the lane and segment boundaries, against shorter, equal and longer
// targets.
template <class T, template <class> class Ops>
void check_random_pairs(uint64_t seed) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const Params params[] = {{2, -1, -3, -1}, {2, -3, -5, -2}, {3, -1, -1, -3}, {2, -1, -2, -2},
                             {1, -1, 0, -1},  {2, -2, -3, 0},  {1, -1, 0, 0},   {1, 2, -2, -1},
                             {2, 0, -1, -4},  {5, -4, -6, -5}, {-1, -2, -1, -1}, {2, -1, 2, 1},
                             {1, -2, 1, 2},   {2, -1, 1, -1},  {1, 1, -1, 1},   {2, -1, 1, 1}};
    const size_t lengths[] = {1, 2, lanes - 1, lanes, lanes + 1, 2 * lanes + 1, 3 * lanes,
                              5 * lanes + 2};
    for (const Params &p : params)
        for (size_t n : lengths) {
            if (n == 0) continue;
            for (int rep = 0; rep < 4; ++rep) {
                const size_t m = rep == 0 ? n : 1 + rng() % (2 * n + 3);
                if (!fits<T>(p, n, m)) continue;
                const auto q = random_symbols(rng, n, 1 + rep);
                const auto t = random_symbols(rng, m, 1 + rep);
                const int64_t want = scalar_global(q, t, p);
                auto state =
                    prepare_farrar_affine<T, Ops>(Pair{q, t}, p.match, p.mismatch, p.open, p.extend);
                EXPECT_EQ((farrar_global_affine_kernel<T, Ops>(state)), want)
                    << "affine lanes " << lanes << " n " << n << " m " << m << " params "
                    << p.match << "/" << p.mismatch << "/" << p.open << "/" << p.extend;
                // A state runs again from its boundary column.
                EXPECT_EQ((farrar_global_affine_kernel<T, Ops>(state)), want);
                // The padded variant accepts every state and agrees.
                EXPECT_EQ((farrar_global_affine_kernel_padded<T, Ops>(state)), want);
                // The closed-form carry, where the width leaves its headroom.
                const uint32_t roomy =
                    global_trusted_width(64, 0, n, m, p.match, p.mismatch, p.open, p.extend, 2);
                if (p.open <= 0 && p.extend <= 0 && roomy != 0 && roomy <= 8 * sizeof(T)) {
                    EXPECT_EQ((farrar_global_affine_kernel<T, Ops, true>(state)), want)
                        << "closed carry lanes " << lanes << " n " << n << " m " << m;
                }
                const Params linear{p.match, p.mismatch, p.open, p.open};
                EXPECT_EQ((linear_score<T, Ops>(q, t, linear)), scalar_global(q, t, linear))
                    << "linear lanes " << lanes << " n " << n << " m " << m << " params "
                    << p.match << "/" << p.mismatch << "/" << p.open;
            }
        }
}

// The linear kernel with the closed forms bypassed: equal inputs, equal
// substitution scores and a zero gap, which the one-pair road never sends it.
template <class T, template <class> class Ops>
void check_linear_kernel_without_closed_forms() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(lanes * 7);
    for (size_t n : {size_t(1), lanes, lanes + 3, 2 * lanes + 1}) {
        const auto q = random_symbols(rng, n, 3);
        for (const auto &t : {q, random_symbols(rng, n + 2, 3)})
            for (const Params &p : {Params{2, -1, 0, 0}, Params{1, 1, -1, -1},
                                    Params{2, -1, -1, -1}, Params{1, 2, 1, 1},
                                    Params{2, -1, 2, 2}}) {
                if (!fits<T>(p, n, t.size())) continue;
                auto state =
                    prepare_farrar_global_linear<T, Ops>(Pair{q, t}, p.match, p.mismatch, p.open);
                if (state.known) {
                    // Lay the profile out as the builder would have.
                    state.known = false;
                    detail::build_pair_profile<T, lanes>(state, Pair{q, t}, T(p.match),
                                                         T(p.mismatch));
                }
                EXPECT_EQ((farrar_global_linear_kernel<T, Ops>(state)), scalar_global(q, t, p))
                    << "lanes " << lanes << " n " << n << " m " << t.size() << " params "
                    << p.match << "/" << p.mismatch << "/" << p.open;
            }
    }
}

// The target is the query with a run cut out: the best path holds one long
// vertical gap that crosses several lane boundaries, in both regimes.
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
                                    Params{4, -3, -2, 0}, Params{3, -2, -1, -1}}) {
                if (!fits<T>(p, n, t.size())) continue;
                EXPECT_EQ((affine_score<T, Ops>(q, t, p)), scalar_global(q, t, p))
                    << "lanes " << lanes << " cut " << cut << " run " << run;
                EXPECT_EQ((affine_score<T, Ops>(t, q, p)), scalar_global(t, q, p))
                    << "lanes " << lanes << " cut " << cut << " run " << run;
                const Params linear{p.match, p.mismatch, p.open, p.open};
                EXPECT_EQ((linear_score<T, Ops>(q, t, linear)), scalar_global(q, t, linear));
                EXPECT_EQ((linear_score<T, Ops>(t, q, linear)), scalar_global(t, q, linear));
            }
        }
    }
}

// Empty sides: 0 for two, open + extend x (length - 1) for one.
template <class T, template <class> class Ops>
void check_empty_sides() {
    const Params p{2, -1, -5, -1};
    EXPECT_EQ((affine_score<T, Ops>({}, {}, p)), 0);
    EXPECT_EQ((affine_score<T, Ops>({}, ids("ABC"), p)), -7);
    EXPECT_EQ((affine_score<T, Ops>(ids("ABCD"), {}, p)), -8);
    EXPECT_EQ((linear_score<T, Ops>({}, ids("ABC"), {2, -1, -1, -1})), -3);
    EXPECT_EQ((linear_score<T, Ops>(ids("AB"), {}, {2, -1, 3, 3})), 6);
    EXPECT_EQ((linear_score<T, Ops>({}, {}, {2, -1, -1, -1})), 0);
    FarrarAffineState<T> none;
    EXPECT_EQ((farrar_global_affine_kernel<T, Ops>(none)), 0);
    FarrarLinearState<T> nothing;
    EXPECT_EQ((farrar_global_linear_kernel<T, Ops>(nothing)), 0);
}

template <class T, template <class> class Ops>
void check_documented_pairs() {
    EXPECT_EQ((affine_score<T, Ops>(ids("A"), ids("A"), {2, -1, -5, -1})), 2);
    EXPECT_EQ((affine_score<T, Ops>(ids("A"), ids("C"), {2, -1, -5, -1})), -1);
    // One segment, every lane above 0 padding; the carry's steps would fall
    // far below the 8-bit range.
    EXPECT_EQ((affine_score<T, Ops>(ids("A"), ids("C"), {2, -1, -6, -5})), -1);
    EXPECT_EQ((linear_score<T, Ops>(ids("A"), ids("C"), {10, -5, -63, -63})), -5);
    EXPECT_EQ((linear_score<T, Ops>(ids("AB"), ids("CD"), {2, -1, 1, 1})), 4);
}

// A state of the square shape gives the same score through all three
// variants, and the unpadded shape through two.
template <class T, template <class> class Ops>
void check_variants_agree() {
    constexpr std::size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(lanes + 11);
    for (size_t n : {lanes, 2 * lanes}) {
        const auto q = random_symbols(rng, n, 4);
        for (size_t m : {n, n + 3, size_t(1)}) {
            const auto t = random_symbols(rng, m, 4);
            for (const Params &p : {Params{2, -1, -3, -1}, Params{2, -1, -1, -3},
                                    Params{1, -1, 2, 1}}) {
                if (!fits<T>(p, n, m)) continue;
                auto state = prepare_farrar_affine<T, Ops>(Pair{q, t}, p.match, p.mismatch,
                                                          p.open, p.extend);
                const int64_t want = scalar_global(q, t, p);
                EXPECT_EQ((global_affine_variant<T, Ops>(state)),
                          m == n ? GlobalAffineVariant::square : GlobalAffineVariant::unpadded);
                if (m == n) {
                    EXPECT_EQ((farrar_global_affine_kernel_square<T, Ops>(state)), want);
                }
                EXPECT_EQ((farrar_global_affine_kernel_unpadded<T, Ops>(state)), want);
                EXPECT_EQ((farrar_global_affine_kernel_padded<T, Ops>(state)), want);
            }
        }
    }
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    check_documented_pairs<T, Ops>();
    check_empty_sides<T, Ops>();
    check_random_pairs<T, Ops>(seed);
    check_linear_kernel_without_closed_forms<T, Ops>();
    check_long_vertical_gaps<T, Ops>();
    check_variants_agree<T, Ops>();
}

}  // namespace global_kernel_cases
