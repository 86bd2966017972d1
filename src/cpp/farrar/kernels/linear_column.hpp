// The column pass and the lazy-F passes shared by the striped local kernels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/lane_prefix.hpp"
#include "farrar/kernels/linear_state.hpp"

QV_NAMESPACE_BEGIN

// Every run starts from zeroed work columns.
template <class T>
void clear_linear_columns(FarrarLinearState<T> &state) {
    std::fill(state.h_prev.begin(), state.h_prev.end(), T(0));
    std::fill(state.h_cur.begin(), state.h_cur.end(), T(0));
    std::fill(state.e.begin(), state.e.end(), T(0));
}

// One target column from `prev` into `cur`, without the vertical gaps that
// cross lane boundaries, for open score o and extend score x (the linear
// kernels pass their gap as both):
//   H = max(diagonal + profile, E, F, 0), E' = max(E + x, H + o),
//   F' = max(F + x, H + o).
// Stores H in `cur` and the new E, folds H into v_best and returns the F
// that leaves each lane's last segment.
//
// With `carry` (the local affine kernel), prev is first finished with the
// carry v_c that enters segment 0 of each lane and steps by v_run = run per
// segment (see local_affine_kernel.hpp): its last segment (the next
// diagonal input of segment 0) directly from the closed form, the others as
// the pass loads them.  Without it v_run, v_c and run are unused.
template <class T, template <class> class Ops, bool carry>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector striped_column_pass(
    const T *column_profile, const T *prev, T *cur, T *e, uint64_t segments,
    typename Ops<T>::vector v_open, typename Ops<T>::vector v_extend,
    typename Ops<T>::vector v_run, typename Ops<T>::vector v_c, T run,
    typename Ops<T>::vector &v_best) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const auto v_zero = V::zero();
    auto v_last = V::load(prev + (segments - 1) * lanes);
    if constexpr (carry) {
        const auto v_step = V::broadcast(detail::lane_step<T>(run, segments - 1, 1));
        v_last = V::max(v_last, V::max(V::add(v_c, v_step), v_zero));
    }
    // Diagonal input of segment 0: the previous column's last segment, one
    // lane down, with the zero boundary entering lane 0.
    auto v_h = V::shift_lanes_up(v_last, T(0));
    auto v_f = v_zero;
#pragma GCC unroll 4
    for (uint64_t s = 0; s < segments; ++s) {
        auto v_e = V::load(e + s * lanes);
        typename V::vector v_left;
        if constexpr (carry)
            v_left = carried_left_cell<T, Ops>(prev + s * lanes, v_e, v_c, v_open, v_run, v_zero);
        v_h = V::add(v_h, V::load(column_profile + s * lanes));
        v_h = V::max(V::max(v_h, v_e), V::max(v_f, v_zero));
        V::store(cur + s * lanes, v_h);
        v_best = V::max(v_best, v_h);
        const auto v_h_open = V::add(v_h, v_open);
        V::store(e + s * lanes, V::max(V::add(v_e, v_extend), v_h_open));
        v_f = V::max(V::add(v_f, v_extend), v_h_open);
        if constexpr (carry)
            v_h = v_left;
        else
            v_h = V::load(prev + s * lanes);
    }
    return v_f;
}

// How the gap carried by the lazy-F passes falls by one segment, floored at
// 0: a value of 0 or less can never raise a cell (H >= 0), and the floor
// keeps long runs of negative gaps from wrapping round in narrow lanes into
// values that would.  Signed lanes add the gap score g <= 0 and take the
// floor; the biased byte lanes subtract the cost -g with saturation, which
// is the floor itself.
struct AddGapFloored {
    template <class V>
    QV_SIMD_TARGET __attribute__((always_inline)) static typename V::vector fall(
        typename V::vector v_f, typename V::vector v_gap) {
        return V::max(V::add(v_f, v_gap), V::zero());
    }
};

struct SubtractCostSaturated {
    template <class V>
    QV_SIMD_TARGET __attribute__((always_inline)) static typename V::vector fall(
        typename V::vector v_f, typename V::vector v_cost) {
        return V::subs(v_f, v_cost);
    }
};

// Carries the vertical gaps of one column of a linear local kernel across
// lane boundaries: each pass moves v_f up one lane and runs it down the
// segments, raising h_cur where it is larger.  With g <= 0 the passes may
// stop at the first segment where no lane of v_f exceeds h_cur: from there
// on v_f is dominated by the gaps that start at that segment's H, which the
// main pass (or the pass that raised that H) has already carried down the
// lane and into the next one.  `lanes` passes cross every lane boundary at
// least once.
//
// E is deliberately left as the main pass set it: a gap along the target
// that follows a lane-crossing gap along the query scores the same as the
// two gaps in the other order, which the main pass does see.
template <class T, class V, class Fall>
QV_SIMD_TARGET inline void lazy_f_passes(T *h_cur, uint64_t segments, typename V::vector v_f,
                                         typename V::vector v_gap) {
    constexpr uint64_t lanes = V::lanes;
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_f = V::shift_lanes_up(v_f, T(0));
        for (uint64_t s = 0; s < segments; ++s) {
            T *slot = h_cur + s * lanes;
            const auto v_h = V::load(slot);
            if (!V::any_greater(v_f, v_h))
                return;
            V::store(slot, V::max(v_h, v_f));
            v_f = Fall::template fall<V>(v_f, v_gap);
        }
    }
}

template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector linear_column_pass(
    const T *column_profile, const T *h_prev, T *h_cur, T *e, uint64_t segments,
    typename Ops<T>::vector v_gap, typename Ops<T>::vector &v_best) {
    return striped_column_pass<T, Ops, false>(column_profile, h_prev, h_cur, e, segments, v_gap,
                                              v_gap, v_gap, v_gap, T(0), v_best);
}

QV_NAMESPACE_END
