// Striped (Farrar) local alignment kernel with affine gap scores, one
// template over the score type T and the build's vector operations.
//
// Recurrence (Gotoh), query position i, target position j, open o and
// extend x both <= 0:
//   E(i, j) = max(E(i, j-1) + x, H(i, j-1) + o)     gap along the target
//   F(i, j) = max(F(i-1, j) + x, H(i-1, j) + o)     gap along the query
//   H(i, j) = max(0, H(i-1, j-1) + s(i, j), E(i, j), F(i, j))
// with H = 0 and E = F = minus infinity outside the matrix; the score is the
// largest H.  Starting E and F at 0 instead changes nothing: H >= 0, so a
// gap value of at most 0 never decides a cell, and every positive one comes
// from some H + o.
//
// A gap may close and reopen at once (H includes F), so the vertical chain
// really steps by x' = max(o, x):
//   F(i, j) = max(F(i-1, j) + x', X(i-1, j) + o),  X = max(0, diag, E)
// That is what lets one closed form carry F across the lanes in both
// regimes, x >= o and x < o: a run of k gap symbols scores o + (k-1) x'.
//
// Query position p sits in lane p / segments of segment p % segments.  The
// main pass of a column runs F down each lane from 0; afterwards v_f holds,
// per lane, the F leaving the lane's last segment.  The lane prefix maximum
// with step x' x segments turns that into the F entering each lane from all
// lanes before it, and one sweep down the segments applies it, raising H,
// E (so a vertical gap can turn straight into a horizontal one) and best.
//
// Padding slots (positions past the query's end) feed only other padding
// slots; their profile value is at most 0, so with o, x <= 0 none of them
// exceeds a real cell and the maximum stays exact.
//
// Callers send only gap scores of at most 0 here: with a positive score a
// gap value below 0 can still grow into one that decides a cell, so the 0
// starts and the floors above would no longer be exact.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar/affine_state.hpp"
#include "farrar/lane_prefix.hpp"
#include "farrar/linear_column.hpp"
#include "farrar/striped_ops.hpp"

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif

QV_NAMESPACE_BEGIN

// The local score of the state's query against the target whose column
// offsets are offsets[0 .. count).  Rewrites h_prev, h_cur and e; never reads
// the boundary columns.
template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_local_affine_kernel(FarrarAffineState<T> &state,
                                                  const uint64_t *offsets, uint64_t count) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;

    const uint64_t segments = state.segments;
    if (segments == 0 || count == 0)
        return 0;

    std::fill(state.h_prev.begin(), state.h_prev.end(), T(0));
    std::fill(state.h_cur.begin(), state.h_cur.end(), T(0));
    std::fill(state.e.begin(), state.e.end(), T(0));
    T *prev = state.h_prev.data();
    T *cur = state.h_cur.data();
    T *e = state.e.data();
    const T *profile = state.profile.data();

    const T run_step = std::max(state.gap_open, state.gap_extend);
    const auto v_open = V::broadcast(state.gap_open);
    const auto v_extend = V::broadcast(state.gap_extend);
    const auto v_run = V::broadcast(run_step);
    const auto v_zero = V::zero();
    auto v_best = v_zero;

    for (uint64_t j = 0; j < count; ++j) {
        const auto v_f = striped_column_pass<T, Ops>(profile + offsets[j], prev, cur, e,
                                                     segments, v_open, v_extend, v_best);

        // F entering segment 0 of each lane from the lanes below it.
        const auto v_leaving =
            detail::lane_prefix_max<T, Ops>(V::max(v_f, v_zero), run_step, segments);
        auto v_n = V::shift_lanes_up(v_leaving, T(0));
        if (V::any_greater(v_n, v_zero)) {
            for (uint64_t s = 0; s < segments; ++s) {
                T *slot = cur + s * lanes;
                const auto v_stored = V::load(slot);
                if (V::any_greater(v_n, v_stored)) {
                    const auto v_raised = V::max(v_stored, v_n);
                    V::store(slot, v_raised);
                    T *e_slot = e + s * lanes;
                    V::store(e_slot, V::max(V::load(e_slot), V::add(v_raised, v_open)));
                    v_best = V::max(v_best, v_raised);
                }
                // The main pass gave F(s + 1) >= stored + o, and it keeps
                // stepping by at least x' after that; once the carried value
                // is at most that (or at most 0) in every lane it can never
                // raise a later segment.
                v_n = V::add(v_n, v_run);
                if (!V::any_greater(v_n, V::max(V::add(v_stored, v_open), v_zero)))
                    break;
            }
        }
        std::swap(prev, cur);
    }
    return int64_t(V::horizontal_max(v_best));
}

// One score per target of a batch state, in target order.  An empty target
// (or a batch whose query is empty) scores 0.
template <class T, template <class> class Ops>
std::vector<int64_t> farrar_local_affine_batch_loop(FarrarAffineBatchState<T> &batch) {
    std::vector<int64_t> scores;
    scores.reserve(batch.target_lengths.size());
    for (std::size_t i = 0; i < batch.target_lengths.size(); ++i) {
        batch.target_len = batch.target_lengths[i];
        const uint64_t *offsets = nullptr;
        uint64_t count = 0;
        if (i < batch.target_column_offsets.size()) {
            offsets = batch.target_column_offsets[i].data();
            count = batch.target_column_offsets[i].size();
        }
        scores.push_back(farrar_local_affine_kernel<T, Ops>(batch, offsets, count));
    }
    return scores;
}

QV_NAMESPACE_END
