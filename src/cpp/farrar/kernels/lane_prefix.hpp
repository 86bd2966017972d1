// Carrying a vertical gap across the lanes of a striped column in log2(lanes)
// shift-and-max steps, and applying it to the column, shared by the kernels
// that replace the lazy-F passes.
#pragma once

#include <cstdint>
#include <limits>

#include "core/backend_required.hpp"
#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// gap x segments x k in T, clamped to T's range (the product is taken
// exactly, also where it would not fit 64 bits).  A gap of at most 0 gives
// a step of at most 0; a step clamped to the minimum still raises no lane.
template <class T>
constexpr T lane_step(T gap, uint64_t segments, uint64_t k) {
    constexpr int64_t lo = std::numeric_limits<T>::min();
    constexpr int64_t hi = std::numeric_limits<T>::max();
    __int128 step = __int128(gap) * __int128(segments) * __int128(k);
    if (step < lo) step = lo;
    if (step > hi) step = hi;
    return T(step);
}

// P = max(P, (P shifted up k lanes) + gap x segments x k) for k = 1, 2, 4,
// .. below lanes: afterwards lane l holds max over k <= l of P[k] + gap x
// segments x (l - k), the best vertical gap leaving lane l's last segment
// once the gaps running down from the lanes before it are counted.  P must
// be at least 0 in every lane (the callers floor it): then with gap <= 0 no
// addition can wrap, because a step below the range of T is clamped to its
// minimum, and such a step raises no lane either way.
template <class T, template <class> class Ops, std::size_t K = 1>
QV_SIMD_TARGET inline typename Ops<T>::vector lane_prefix_max(typename Ops<T>::vector p, T gap,
                                                             uint64_t segments) {
    using V = Ops<T>;
    if constexpr (K >= V::lanes) {
        return p;
    } else {
        const T step = lane_step<T>(gap, segments, K);
        p = V::max(p, V::add(V::template shift_lanes_up_by<K>(p), V::broadcast(step)));
        return lane_prefix_max<T, Ops, 2 * K>(p, gap, segments);
    }
}

}  // namespace detail

// Cell s of the column left of a pass, finished as the pass loads it with
// the closed-form carry v_c running down its lanes: H' = max(H, c) (the
// result) and E' = max(E, H' + o) in v_e; then c steps on by x' (v_run),
// held at v_floor (the local kernels' 0, the global kernel's floor).
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector carried_left_cell(
    const T *prev_slot, typename Ops<T>::vector &v_e, typename Ops<T>::vector &v_c,
    typename Ops<T>::vector v_open, typename Ops<T>::vector v_run,
    typename Ops<T>::vector v_floor) {
    using V = Ops<T>;
    const auto v_left = V::max(V::load(prev_slot), v_c);
    v_e = V::max(v_e, V::add(v_left, v_open));
    v_c = V::max(V::add(v_c, v_run), v_floor);
    return v_left;
}

QV_NAMESPACE_END
