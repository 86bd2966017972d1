// The column pass shared by the striped local kernels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/config.hpp"
#include "farrar/linear_state.hpp"

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif

QV_NAMESPACE_BEGIN

// Every run starts from zeroed work columns.
template <class T>
void clear_linear_columns(FarrarLinearState<T> &state) {
    std::fill(state.h_prev.begin(), state.h_prev.end(), T(0));
    std::fill(state.h_cur.begin(), state.h_cur.end(), T(0));
    std::fill(state.e.begin(), state.e.end(), T(0));
}

// One target column down the segments, without the vertical gaps that
// cross lane boundaries, for open score o and extend score x (the linear
// kernels pass their gap as both):
//   H = max(diagonal + profile, E, F, 0), E' = max(E + x, H + o),
//   F' = max(F + x, H + o).
// Stores H in h_cur and the new E, folds H into v_best and returns the F
// that leaves each lane's last segment.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector striped_column_pass(
    const T *column_profile, const T *h_prev, T *h_cur, T *e, uint64_t segments,
    typename Ops<T>::vector v_open, typename Ops<T>::vector v_extend,
    typename Ops<T>::vector &v_best) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const auto v_zero = V::zero();
    // Diagonal input of segment 0: the previous column's last segment, one
    // lane down, with the zero boundary entering lane 0.
    auto v_h = V::shift_lanes_up(V::load(h_prev + (segments - 1) * lanes), T(0));
    auto v_f = v_zero;
#pragma GCC unroll 4
    for (uint64_t s = 0; s < segments; ++s) {
        v_h = V::add(v_h, V::load(column_profile + s * lanes));
        const auto v_e = V::load(e + s * lanes);
        v_h = V::max(V::max(v_h, v_e), V::max(v_f, v_zero));
        V::store(h_cur + s * lanes, v_h);
        v_best = V::max(v_best, v_h);
        const auto v_h_open = V::add(v_h, v_open);
        V::store(e + s * lanes, V::max(V::add(v_e, v_extend), v_h_open));
        v_f = V::max(V::add(v_f, v_extend), v_h_open);
        v_h = V::load(h_prev + s * lanes);
    }
    return v_f;
}

template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector linear_column_pass(
    const T *column_profile, const T *h_prev, T *h_cur, T *e, uint64_t segments,
    typename Ops<T>::vector v_gap, typename Ops<T>::vector &v_best) {
    return striped_column_pass<T, Ops>(column_profile, h_prev, h_cur, e, segments, v_gap, v_gap,
                                       v_best);
}

QV_NAMESPACE_END
