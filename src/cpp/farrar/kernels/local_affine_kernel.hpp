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
// per lane, the F leaving the lane's last segment, and its carry into the
// lanes above is applied in closed form by the next column's pass.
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
#include <limits>
#include <vector>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/interleaved_batch.hpp"
#include "farrar/kernels/lane_prefix.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_column.hpp"
#include "farrar/kernels/striped_ops.hpp"

QV_NAMESPACE_BEGIN

// Vertical gaps across lane boundaries.  The main pass of column j runs F
// down each lane from 0; what it misses is the gap that enters segment 0 of
// lane l from the lanes below, N[l].  Its chain steps by x' per segment
// (where it raises H, max(F + x, H + o) is F + x'; where it does not, the
// H + o part is what the main pass already carried), so it reaches segment
// s as c(s) = max(N + x' s, 0) and the finished column is
//   H'(s) = max(H(s), c(s)),   E'(s) = max(E(s), H'(s) + o)
// with nothing else to follow: the main pass's own F chain keeps every
// other vertical gap.  N itself is the prefix maximum over the lanes of the
// F leaving each lane's last segment, with step x' S per lane (lane_prefix),
// shifted up one lane.  Both hold for x >= o and x < o alike.
//
// Rather than sweep the column again, the next column's pass applies H' and
// E' as it loads them (striped_column_pass with `carry`), when the carry
// can raise something at all: if the one-lane carry raises neither segment
// 0 nor anything past it (the lazy test), the plain pass follows.  Raised
// cells never exceed the best H (c <= N <= a floored F <= some H + o), so
// the best needs no update and the last column's carry can be dropped.

// Whether the F leaving the lanes (v_f) can raise anything in the column
// `cur`: the first step of the lazy passes, which stop there when the
// one-lane carry, stepped once, is at most max(H + o, 0) everywhere.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline bool local_affine_needs_carry(
    const T *cur, typename Ops<T>::vector v_f, typename Ops<T>::vector v_open,
    typename Ops<T>::vector v_run) {
    using V = Ops<T>;
    const auto v_zero = V::zero();
    const auto v_n = V::shift_lanes_up(V::max(v_f, v_zero), T(0));
    const auto v_h = V::load(cur);
    return V::any_greater(v_n, v_h) ||
           V::any_greater(V::max(V::add(v_n, v_run), v_zero),
                          V::max(V::add(v_h, v_open), v_zero));
}

// The local score of the state's query against the target whose column
// offsets are offsets[0 .. count).  Rewrites h_prev, h_cur and e (the last
// column may be left without its carry); never reads the boundary columns.
//
// `checked` runs the kernel on lanes that may be too narrow: after each
// column but the last, a best H above `ceiling` (the type's maximum less
// the largest substitution step) could make the next column wrap, so the
// run stops and returns kLaneOverflow.  Until then every value is exact:
// a column's H is at most the best before it plus one substitution score,
// and the caller keeps the negative side (o + x, the substitution scores)
// inside the type.
//
// With `resume`, h_prev and e already hold the finished columns left of
// resume->first_column (see widen_biased_columns) and the run starts there
// with resume->best as the best so far.
// With `handover` (byte lanes, checked), a stopped run records there the
// column it stopped before, the H column left of it and the carry owed to
// that column; e holds the E the next column would read.
template <class T, template <class> class Ops, bool checked = false>
QV_SIMD_TARGET int64_t farrar_local_affine_kernel(FarrarAffineState<T> &state,
                                                  const uint64_t *offsets, uint64_t count,
                                                  T ceiling = std::numeric_limits<T>::max(),
                                                  const StripedResume *resume = nullptr,
                                                  ByteHandover *handover = nullptr) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);

    const uint64_t segments = state.segments;
    if (segments == 0 || count == 0)
        return 0;

    if (resume == nullptr) {
        std::fill(state.h_prev.begin(), state.h_prev.end(), T(0));
        std::fill(state.h_cur.begin(), state.h_cur.end(), T(0));
        std::fill(state.e.begin(), state.e.end(), T(0));
    }
    T *prev = state.h_prev.data();
    T *cur = state.h_cur.data();
    T *e = state.e.data();
    const T *profile = state.profile.data();

    const T run = std::max(state.gap_open, state.gap_extend);
    const auto v_open = V::broadcast(state.gap_open);
    const auto v_extend = V::broadcast(state.gap_extend);
    const auto v_run = V::broadcast(run);
    const auto v_zero = V::zero();
    [[maybe_unused]] const auto v_ceiling = V::broadcast(ceiling);
    auto v_best = resume != nullptr ? V::broadcast(T(resume->best)) : v_zero;
    auto v_c = v_zero;
    bool carry = false;

    for (uint64_t j = resume != nullptr ? resume->first_column : 0; j < count; ++j) {
        const T *column = profile + offsets[j];
        const auto v_f =
            carry ? striped_column_pass<T, Ops, true>(column, prev, cur, e, segments, v_open,
                                                       v_extend, v_run, v_c, run, v_best)
                  : striped_column_pass<T, Ops, false>(column, prev, cur, e, segments, v_open,
                                                        v_extend, v_run, v_zero, run, v_best);
        carry = local_affine_needs_carry<T, Ops>(cur, v_f, v_open, v_run);
        if (carry)
            v_c = V::shift_lanes_up(
                detail::lane_prefix_max<T, Ops>(V::max(v_f, v_zero), run, segments), T(0));
        if constexpr (checked) {
            if (j + 1 < count && V::any_greater(v_best, v_ceiling)) {
                if constexpr (sizeof(T) == 1) {
                    if (handover != nullptr) {
                        handover->stopped = true;
                        handover->resume = {j + 1, int64_t(V::horizontal_max(v_best))};
                        handover->h = cur;
                        handover->carry = carry;
                        if (carry)
                            V::store(reinterpret_cast<T *>(handover->carry_n), v_c);
                    }
                }
                return kLaneOverflow;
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
    std::vector<int64_t> scores(batch.target_lengths.size());
    // One target per lane where it pays; the striped kernel for the rest.
    std::vector<uint8_t> done(scores.size(), 0);
    if (batch.gap_open <= 0 && batch.gap_extend <= 0)
        done = interleaved_batch_scores<T, Ops, true>(batch, batch.gap_open, batch.gap_extend,
                                                      nullptr, scores);
    score_striped_targets(batch, done, scores,
                          [&](std::size_t, const uint64_t *offsets, uint64_t count) {
                              return farrar_local_affine_kernel<T, Ops>(batch, offsets, count);
                          });
    return scores;
}

QV_NAMESPACE_END
