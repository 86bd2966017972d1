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
// they hold (they may wrap) never reaches a real slot or the result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/linear_state.hpp"
#include "farrar/striped_ops.hpp"

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif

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

}  // namespace detail

// Carries the vertical gaps of one column of a linear-gap kernel across lane
// boundaries: v_f (the F leaving each lane's last segment) moves up one lane
// and runs down the segments, raising h_cur where it is larger.  The loop
// stops at the first segment where no lane rises: from there on the carried
// value is at most h_cur + g of a slot whose own gap chain the main pass (or
// the pass that raised it) has already run on.  `lanes` passes cross every
// lane boundary; the cap only matters while padding lanes hold wrapped
// values, which may keep rising without touching a real slot.
//
// The carried value is rebuilt from the stored (raised) cell, H + g, so it
// stays an alignment score of real prefixes and cannot drift out of T.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline void global_linear_lazy_f(
    T *h_cur, uint64_t segments, typename Ops<T>::vector v_f, typename Ops<T>::vector v_gap) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_f = V::shift_lanes_up(v_f, lowest);
        for (uint64_t s = 0; s < segments; ++s) {
            T *slot = h_cur + s * lanes;
            auto v_h = V::load(slot);
            if (!V::any_greater(v_f, v_h))
                return;
            v_h = V::max(v_h, v_f);
            V::store(slot, v_h);
            v_f = V::add(v_h, v_gap);
        }
    }
}

// The global score of the state's query against the target described by its
// column offsets (their count sets the number of columns; with none, the
// boundary column gives g x n).
template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_global_linear_kernel(FarrarLinearState<T> &state) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    using detail::wrap_mul;
    using detail::wrap_plus;

    if (state.known)
        return state.known_score;
    const uint64_t n = state.query_len;
    const T g = state.gap;
    if (n == 0 || state.target_len == 0)
        return int64_t(uint64_t(int64_t(g)) * (n + state.target_len));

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

    const auto v_gap = V::broadcast(g);
    const auto v_lowest = V::broadcast(lowest);
    T top = 0;  // H(-1, j - 1) = g j
    for (const uint64_t offset : state.column_offsets) {
        const T *column = profile + offset;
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
        global_linear_lazy_f<T, Ops>(cur, segments, v_f, v_gap);
        std::swap(prev, cur);
        top = wrap_plus(top, g);
    }
    const uint64_t last = n - 1;
    return int64_t(prev[(last % segments) * lanes + last / segments]);
}

QV_NAMESPACE_END
