// Striped local linear kernel for queries of exactly 1024 symbols with a
// gap score of at most 0: the lazy-F passes give way to a prefix maximum
// over the lanes and one correction sweep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/config.hpp"
#include "farrar/lane_prefix.hpp"
#include "farrar/lane_width.hpp"
#include "farrar/linear_column.hpp"
#include "farrar/linear_state.hpp"
#include "farrar/striped_ops.hpp"

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif

QV_NAMESPACE_BEGIN

// The recurrence and the main column loop are those of
// farrar_local_linear_kernel.  After the main loop v_f holds, per lane, the
// vertical gap leaving the lane's last segment; the prefix maximum turns it
// into the value entering each lane at segment 0 from all lanes before it,
// and one sweep applies it.  The sweep may stop at the first segment it
// raises nowhere: from there the carried value falls by g per segment, and
// the main loop's own vertical chain already keeps each stored value at
// least that high.  The result equals that of the lazy passes.
// `checked` and `ceiling` as in farrar_local_linear_kernel.
template <class T, template <class> class Ops, bool checked = false>
QV_SIMD_TARGET int64_t farrar_local_linear_kernel_1024(
    FarrarLinearState<T> &state, T ceiling = std::numeric_limits<T>::max()) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;
    constexpr uint64_t segments = 1024 / lanes;
    static_assert(segments * lanes == 1024);

    if (state.known)
        return state.known_score;
    if (state.segments != segments || state.column_offsets.empty())
        return 0;

    clear_linear_columns(state);
    T *h_prev = state.h_prev.data();
    T *h_cur = state.h_cur.data();
    T *e = state.e.data();
    const T *profile = state.profile.data();

    const auto v_gap = V::broadcast(state.gap);
    const auto v_zero = V::zero();
    [[maybe_unused]] const auto v_ceiling = V::broadcast(ceiling);
    auto v_best = v_zero;

    const uint64_t columns = state.column_offsets.size();
    for (uint64_t j = 0; j < columns; ++j) {
        const auto v_f = linear_column_pass<T, Ops>(profile + state.column_offsets[j], h_prev,
                                                    h_cur, e, segments, v_gap, v_best);
        auto v_p = detail::lane_prefix_max<T, Ops>(V::max(v_f, v_zero), state.gap, segments);
        auto v_t = V::shift_lanes_up(V::max(v_p, v_zero), T(0));
        if (V::any_greater(v_t, v_zero)) {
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
        if constexpr (checked) {
            if (j + 1 < columns && V::any_greater(v_best, v_ceiling))
                return kLaneOverflow;
        }
        std::swap(h_prev, h_cur);
    }
    return int64_t(V::horizontal_max(v_best));
}

QV_NAMESPACE_END
