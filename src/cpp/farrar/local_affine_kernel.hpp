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
// so a run of k gap symbols scores o + (k-1) x', in both regimes x >= o and
// x < o; the carry's stopping test has to allow for that step.
//
// Query position p sits in lane p / segments of segment p % segments.  The
// main pass of a column runs F down each lane from 0; afterwards v_f holds,
// per lane, the F leaving the lane's last segment, and the lazy-F loop
// carries it into the lanes above (local_affine_lazy_f).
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
#include "farrar/interleaved_batch.hpp"
#include "farrar/linear_column.hpp"
#include "farrar/striped_ops.hpp"

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif

QV_NAMESPACE_BEGIN

// Carries the vertical gaps of one column across lane boundaries: v_f (the
// F leaving each lane's last segment, floored at 0) moves up one lane and
// runs down the segments; where it beats H it raises H, E of the next
// column (a vertical gap may turn straight into a horizontal one) and best.
// From one segment to the next it steps by x' = max(o, x): where it rose,
// max(F + x, H + o) is exactly F + x'; where it did not, the H + o part is
// what the main pass (or the pass that raised that H) has already carried.
//
// The loop stops at the first segment where the stepped value is at most
// max(H + o, 0) in every lane: the next F is then at least H + o, whose
// chain also steps by at least x' (H includes F), and a value of at most 0
// never raises a cell.  A rise always continues, since the raised H + x'
// exceeds the old H + o.  `lanes` passes cross every lane boundary; the
// floor at 0 keeps the carried value from wrapping round over them.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline void local_affine_lazy_f(
    T *cur, T *e, uint64_t segments, typename Ops<T>::vector v_f, typename Ops<T>::vector v_open,
    typename Ops<T>::vector v_run, typename Ops<T>::vector &v_best) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const auto v_zero = V::zero();
    auto v_n = V::max(v_f, v_zero);
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_n = V::shift_lanes_up(v_n, T(0));
        for (uint64_t s = 0; s < segments; ++s) {
            T *slot = cur + s * lanes;
            const auto v_h = V::load(slot);
            if (V::any_greater(v_n, v_h)) {
                const auto v_raised = V::max(v_h, v_n);
                V::store(slot, v_raised);
                T *e_slot = e + s * lanes;
                V::store(e_slot, V::max(V::load(e_slot), V::add(v_raised, v_open)));
                v_best = V::max(v_best, v_raised);
            }
            v_n = V::max(V::add(v_n, v_run), v_zero);
            if (!V::any_greater(v_n, V::max(V::add(v_h, v_open), v_zero)))
                return;
        }
    }
}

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

    const auto v_open = V::broadcast(state.gap_open);
    const auto v_extend = V::broadcast(state.gap_extend);
    const auto v_run = V::broadcast(std::max(state.gap_open, state.gap_extend));
    auto v_best = V::zero();

    for (uint64_t j = 0; j < count; ++j) {
        const auto v_f = striped_column_pass<T, Ops>(profile + offsets[j], prev, cur, e,
                                                     segments, v_open, v_extend, v_best);
        local_affine_lazy_f<T, Ops>(cur, e, segments, v_f, v_open, v_run, v_best);
        std::swap(prev, cur);
    }
    return int64_t(V::horizontal_max(v_best));
}

// One score per target of a batch state, in target order.  An empty target
// (or a batch whose query is empty) scores 0.
template <class T, template <class> class Ops>
std::vector<int64_t> farrar_local_affine_batch_loop(FarrarAffineBatchState<T> &batch) {
    std::vector<int64_t> scores(batch.target_lengths.size());
    // One target per lane where it pays; the striped kernel for the rest.
    std::vector<uint8_t> done(scores.size(), 0);
    if (batch.gap_open <= 0 && batch.gap_extend <= 0)
        done = interleaved_batch_scores<T, Ops, true>(batch, batch.gap_open, batch.gap_extend,
                                                      nullptr, scores);
    for (std::size_t i = 0; i < batch.target_lengths.size(); ++i) {
        if (done[i])
            continue;
        batch.target_len = batch.target_lengths[i];
        const uint64_t *offsets = nullptr;
        uint64_t count = 0;
        if (i < batch.target_column_offsets.size()) {
            offsets = batch.target_column_offsets[i].data();
            count = batch.target_column_offsets[i].size();
        }
        scores[i] = farrar_local_affine_kernel<T, Ops>(batch, offsets, count);
    }
    return scores;
}

QV_NAMESPACE_END
