// Striped (Farrar) global alignment kernel with a linear gap score, one
// template over the score type T and the build's vector operations.
//
// Recurrence (Needleman-Wunsch), query position p, target position j, gap
// g of either sign:
//   H(p, j) = max(H(p-1, j-1) + s(p, j), H(p, j-1) + g, F(p, j))
//   F(p, j) = H(p-1, j) + g                          (gap along the query)
// with H(-1, j) = g (j + 1), H(p, -1) = g (p + 1), H(-1, -1) = 0; the score
// is H(n-1, m-1).
//
// Query position p sits in lane p / segments of segment p % segments.  The
// main pass of a column runs F down each lane from its first segment; the
// lazy-F loop then carries the F leaving each lane into the lane above and
// down its segments until it stops raising anything.
//
// The smallest value of T stands for minus infinity.  Padding slots
// (positions past the query's end) sit above every real position, and
// values only flow from a position to the same or a higher one, so whatever
// they hold (they may wrap) never reaches a real slot or the result; the
// lazy-F loop's stopping test ignores them (PaddingScreen).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/interleaved_batch.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/striped_ops.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// a x b and a + b in T with two's-complement wrap-around (formed in 64-bit
// unsigned arithmetic, so no narrow type is promoted into a signed overflow).
template <class T>
constexpr T wrap_mul(T a, uint64_t b) {
    using U = std::make_unsigned_t<T>;
    return T(U(uint64_t(U(a)) * b));
}

template <class T>
constexpr T wrap_plus(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(uint64_t(U(a)) + uint64_t(U(b))));
}

// Hides the padding slots of a column from the stopping tests of the lazy-F
// loops: max(x, screen) is x in a real slot and the largest value of T in a
// padding slot, so `any_greater(v, max(x, screen))` only looks at real
// slots.  Padding never feeds a real slot, so the loops may stop once every
// real slot is settled, whatever the padding still holds (it may have
// wrapped round and keep rising).  Segment s <= last_real holds real slots
// in lanes 0 .. top_lane, a later one in lanes 0 .. top_lane - 1.
template <class V>
struct PaddingScreen {
    typename V::vector upto_last_real;
    typename V::vector after_last_real;
    uint64_t last_real;

    QV_SIMD_TARGET __attribute__((always_inline)) typename V::vector at(uint64_t s) const {
        return s <= last_real ? upto_last_real : after_last_real;
    }
};

template <class T, template <class> class Ops>
QV_SIMD_TARGET PaddingScreen<Ops<T>> padding_screen(uint64_t query_len, uint64_t segments) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const uint64_t last = query_len - 1;
    const uint64_t top_lane = last / segments;
    alignas(64) T upto[lanes], after[lanes];
    for (uint64_t l = 0; l < lanes; ++l) {
        upto[l] = l <= top_lane ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        after[l] = l < top_lane ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    return {V::load(upto), V::load(after), last % segments};
}

}  // namespace detail

// Carries the vertical gaps of one column of a linear-gap kernel across lane
// boundaries: v_f (the F leaving each lane's last segment) moves up one lane
// and runs down the segments, raising h_cur where it is larger.  The loop
// stops at the first segment where no real slot rises: from there on the
// carried value is at most h_cur + g of a slot whose own gap chain the main
// pass (or the pass that raised it) has already run on.  `lanes` passes
// cross every lane boundary.
//
// The carried value is rebuilt from the stored (raised) cell, H + g, so it
// stays an alignment score of real prefixes and cannot drift out of T.
template <class T, template <class> class Ops, bool padded>
QV_SIMD_TARGET __attribute__((always_inline)) inline void global_linear_lazy_f(
    T *h_cur, uint64_t segments, typename Ops<T>::vector v_f, typename Ops<T>::vector v_gap,
    const detail::PaddingScreen<Ops<T>> &screen) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_f = V::shift_lanes_up(v_f, lowest);
        for (uint64_t s = 0; s < segments; ++s) {
            T *slot = h_cur + s * lanes;
            auto v_h = V::load(slot);
            if constexpr (padded) {
                if (!V::any_greater(v_f, V::max(v_h, screen.at(s))))
                    return;
            } else {
                if (!V::any_greater(v_f, v_h))
                    return;
            }
            v_h = V::max(v_h, v_f);
            V::store(slot, v_h);
            v_f = V::add(v_h, v_gap);
        }
    }
}

namespace detail {

template <class T, template <class> class Ops, bool padded>
QV_SIMD_TARGET int64_t global_linear_run(FarrarLinearState<T> &state, const uint64_t *offsets,
                                         uint64_t columns) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    const uint64_t n = state.query_len;
    const T g = state.gap;
    const uint64_t segments = state.segments;
    T *prev = state.h_prev.data();
    T *cur = state.h_cur.data();
    const T *profile = state.profile.data();
    // Boundary column H(p, -1) = g (p + 1); padding holds minus infinity.
    for (uint64_t s = 0; s < segments; ++s)
        for (uint64_t l = 0; l < lanes; ++l) {
            const uint64_t p = s + l * segments;
            prev[s * lanes + l] = p < n ? wrap_mul(g, p + 1) : lowest;
        }
    std::fill(state.h_cur.begin(), state.h_cur.end(), lowest);

    PaddingScreen<V> screen{};
    if constexpr (padded)
        screen = padding_screen<T, Ops>(n, segments);
    const auto v_gap = V::broadcast(g);
    const auto v_lowest = V::broadcast(lowest);
    T top = 0;  // H(-1, j - 1) = g j
    for (uint64_t j = 0; j < columns; ++j) {
        const T *column = profile + offsets[j];
        // Lane 0 of segment 0 takes the row above the query: H(-1, j - 1)
        // on the diagonal and F(0, j) = H(-1, j) + g.
        auto v_diag = V::shift_lanes_up(V::load(prev + (segments - 1) * lanes), top);
        auto v_f = V::shift_lanes_up(v_lowest, wrap_plus(top, wrap_mul(g, 2)));
#pragma GCC unroll 4
        for (uint64_t s = 0; s < segments; ++s) {
            const auto v_left = V::load(prev + s * lanes);
            auto v_h = V::add(v_diag, V::load(column + s * lanes));
            v_h = V::max(V::max(v_h, V::add(v_left, v_gap)), v_f);
            V::store(cur + s * lanes, v_h);
            v_f = V::add(v_h, v_gap);
            v_diag = v_left;
        }
        global_linear_lazy_f<T, Ops, padded>(cur, segments, v_f, v_gap, screen);
        std::swap(prev, cur);
        top = wrap_plus(top, g);
    }
    const uint64_t last = n - 1;
    return int64_t(prev[(last % segments) * lanes + last / segments]);
}

}  // namespace detail

// The global score of the state's query against the target whose columns
// start at `offsets` (their count sets the number of columns; with none,
// the boundary column gives g x n).
template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_global_linear_kernel(FarrarLinearState<T> &state,
                                                   const uint64_t *offsets, uint64_t columns) {
    static_assert(StripedOps<Ops<T>>);
    if (state.known)
        return state.known_score;
    const uint64_t n = state.query_len;
    if (n == 0 || state.target_len == 0)
        return int64_t(uint64_t(int64_t(state.gap)) * (n + state.target_len));
    if (n == state.segments * Ops<T>::lanes)
        return detail::global_linear_run<T, Ops, false>(state, offsets, columns);
    return detail::global_linear_run<T, Ops, true>(state, offsets, columns);
}

// The same against the target described by the state's own column offsets.
template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_global_linear_kernel(FarrarLinearState<T> &state) {
    return farrar_global_linear_kernel<T, Ops>(state, state.column_offsets.data(),
                                               state.column_offsets.size());
}

// One score per target of a batch state, in target order.  Groups of
// targets that fill the lanes go one target per lane (interleaved_batch);
// every other target loads its length and closed-form answer into the state
// and runs the striped kernel on its stored offset list in place
// (`column_offsets` is left as it is).  Both give the exact score.
template <class T, template <class> class Ops>
std::vector<int64_t> farrar_global_linear_batch_loop(FarrarLinearBatchState<T> &batch) {
    std::vector<int64_t> scores(batch.target_lengths.size());
    const std::vector<uint8_t> done = interleaved_batch_scores<T, Ops, false>(
        batch, batch.gap, batch.gap, &batch.target_known_scores, scores);
    score_striped_targets(batch, done, scores,
                          [&](std::size_t, const uint64_t *offsets, uint64_t count) {
                              return farrar_global_linear_kernel<T, Ops>(batch, offsets, count);
                          });
    return scores;
}

QV_NAMESPACE_END
