// The lane carry of the striped local linear kernel for queries of exactly
// 1024 symbols with a gap score of at most 0: a prefix maximum over the
// lanes and one correction sweep in place of the lazy-F passes.
#pragma once

#include <cstdint>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/lane_prefix.hpp"

QV_NAMESPACE_BEGIN

// After the main pass v_f holds, per lane, the vertical gap leaving the
// lane's last segment; the prefix maximum turns it into the value entering
// each lane at segment 0 from all lanes before it, and one sweep applies it
// to h_cur, folding what it raises into v_best.  The sweep may stop at the
// first segment it raises nowhere: from there the carried value falls by g
// per segment, and the main pass's own vertical chain already keeps each
// stored value at least that high.  The result equals that of the lazy
// passes.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline void local_linear_prefix_carry(
    T *h_cur, uint64_t segments, typename Ops<T>::vector v_f, T gap,
    typename Ops<T>::vector v_gap, typename Ops<T>::vector &v_best) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const auto v_zero = V::zero();
    auto v_p = detail::lane_prefix_max<T, Ops>(V::max(v_f, v_zero), gap, segments);
    auto v_t = V::shift_lanes_up(V::max(v_p, v_zero), T(0));
    if (!V::any_greater(v_t, v_zero))
        return;
    for (uint64_t s = 0; s < segments; ++s) {
        T *slot = h_cur + s * lanes;
        const auto v_stored = V::load(slot);
        const bool raised = V::any_greater(v_t, v_stored);
        const auto v_u = V::max(v_stored, v_t);
        V::store(slot, v_u);
        v_best = V::max(v_best, v_u);
        v_t = V::add(v_t, v_gap);
        if (!raised)
            break;
    }
}

QV_NAMESPACE_END
