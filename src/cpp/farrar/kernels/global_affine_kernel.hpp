// Striped (Farrar) global alignment kernels with affine gap scores: one
// template over the score type T and the build's vector operations, run as
// the square, unpadded and padded variants.
//
// Recurrence (Gotoh), query position p, target position j, open o and
// extend x of any sign:
//   E(p, j) = max(E(p, j-1) + x, H(p, j-1) + o)     gap along the target
//   F(p, j) = max(F(p-1, j) + x, H(p-1, j) + o)     gap along the query
//   H(p, j) = max(H(p-1, j-1) + s(p, j), E(p, j), F(p, j))
// with H(-1, -1) = 0, H(-1, j) = o + x j, H(p, -1) = o + x p, and E(p, -1),
// F(-1, j) minus infinity; the score is H(n-1, m-1).  A gap of k symbols
// scores o + (k-1) x, except that H includes F, so a vertical run may also
// close and reopen at once: the chain F really steps by max(o, x).
//
// Query position p sits in lane p / S of segment p % S (S segments).  The
// main pass of a column runs F down each lane from its first segment; the
// lazy-F loop then carries the F leaving each lane into the lane above (see
// global_affine_lazy_f).
//
// The smallest value of T (MIN) stands for minus infinity.  Values only
// flow from a position to the same or a higher one (the diagonal and F come
// from p - 1, E from p itself), so padding slots (positions past the
// query's end, all in the top lanes) never reach a real slot or the result,
// whatever they hold: their additions may wrap.  Real slots meet MIN in two
// places only, the top lanes of the F that enters segment 0 and the lane
// the carry shifts in; those additions keep MIN (add_keep_min), the others
// wrap.  The variants differ in what they may assume:
//   square    query_len = target_len = S x lanes: no padding, no empty side
//   unpadded  query_len = S x lanes: no padding
//   padded    anything; the carry's stopping test skips the padding slots
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/global_linear_kernel.hpp"
#include "farrar/kernels/interleaved_batch.hpp"
#include "farrar/kernels/lane_prefix.hpp"
#include "farrar/kernels/striped_ops.hpp"

QV_NAMESPACE_BEGIN

enum class GlobalAffineVariant { padded, square, unpadded };

// The variant a state needs; every caller asks this before running one.
// Square: query and target of one length, a multiple of the lane count.
// Unpadded: a query that fills its segments.  Padded: everything else, an
// empty side included.
template <class T, template <class> class Ops>
GlobalAffineVariant global_affine_variant(const FarrarAffineState<T> &state) {
    constexpr uint64_t lanes = Ops<T>::lanes;
    if (state.query_len == 0 || state.query_len != state.segments * lanes)
        return GlobalAffineVariant::padded;
    if (state.query_len == state.target_len)
        return GlobalAffineVariant::square;
    return GlobalAffineVariant::unpadded;
}

namespace detail {

// Carries the vertical gaps of one column across lane boundaries.  v_n
// starts as the F leaving each lane's last segment, moved up one lane (MIN
// entering lane 0, whose F came from the row above the query), and runs down
// the segments: where it beats H it raises H, and E of the next column with
// it (a vertical gap may turn straight into a horizontal one).  From one
// segment to the next it steps by x' = max(o, x): where it rose, max(F + x,
// H + o) is exactly F + x'; where it did not, the H + o part is what the
// main pass (or the pass that raised that H) has already carried.
//
// The loop stops at the first segment where the stepped value is at most
// H + o in every lane: the next F is then at least H + o, whose chain also
// steps by at least x' (H includes F), so nothing carried from here on can
// rise.  A rise always continues, since the raised H + x' exceeds the old
// H + o.  `lanes` passes cross every lane boundary.  Padding slots are left
// out of the test (PaddingScreen): they never feed a real slot.
//
// The step saturates at MIN (MIN itself stays MIN, and a value within x' of
// it becomes MIN): a carried value is only ever a lower bound of a real F,
// so clamping it cannot create a rise, and it cannot wrap round over many
// segments.
template <class T, template <class> class Ops, bool padded>
QV_SIMD_TARGET __attribute__((always_inline)) inline void global_affine_lazy_f(
    T *cur, T *e, uint64_t segments, typename Ops<T>::vector v_f, typename Ops<T>::vector v_open,
    T run, const PaddingScreen<Ops<T>> &screen) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    // max(v, guard) + run is at least MIN for a run of either sign, and
    // add_keep_min keeps MIN for a positive run.
    const auto v_run = V::broadcast(run);
    const auto v_guard = V::broadcast(run < 0 ? T(lowest - run) : lowest);
    auto v_n = v_f;
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_n = V::shift_lanes_up(v_n, lowest);
        for (uint64_t s = 0; s < segments; ++s) {
            T *slot = cur + s * lanes;
            const auto v_h = V::load(slot);
            if (V::any_greater(v_n, v_h)) {
                const auto v_raised = V::max(v_h, v_n);
                V::store(slot, v_raised);
                T *e_slot = e + s * lanes;
                V::store(e_slot,
                         V::max(V::load(e_slot), V::add(v_raised, v_open)));
            }
            v_n = V::add_keep_min(V::max(v_n, v_guard), v_run);
            auto v_settled = V::add(v_h, v_open);
            if constexpr (padded)
                v_settled = V::max(v_settled, screen.at(s));
            if (!V::any_greater(v_n, v_settled))
                return;
        }
    }
}

// One segment of the main pass: H from the diagonal, E and F; then E of the
// next column and F of the next segment.  `keep_f_min` says whether F +
// extend keeps MIN.
//
// With `carry`, the previous column is first finished with the closed-form
// carry v_c (see global_affine_closed_carry): H'(s) = max(H(s), c), E'(s) =
// max(E(s), H'(s) + o), then c steps by x', held at the floor.
template <class T, template <class> class Ops, bool keep_f_min, bool carry = false>
QV_SIMD_TARGET __attribute__((always_inline)) inline void global_affine_step(
    const T *column, const T *prev, T *cur, T *e, uint64_t s, typename Ops<T>::vector &v_diag,
    typename Ops<T>::vector &v_f, typename Ops<T>::vector v_open,
    typename Ops<T>::vector v_extend, typename Ops<T>::vector &v_c,
    typename Ops<T>::vector v_run, typename Ops<T>::vector v_floor) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    auto v_e = V::load(e + s * lanes);
    typename V::vector v_left;
    if constexpr (carry)
        v_left = carried_left_cell<T, Ops>(prev + s * lanes, v_e, v_c, v_open, v_run, v_floor);
    auto v_h = V::add(v_diag, V::load(column + s * lanes));
    v_h = V::max(V::max(v_h, v_e), v_f);
    V::store(cur + s * lanes, v_h);
    const auto v_h_open = V::add(v_h, v_open);
    V::store(e + s * lanes, V::max(V::add(v_e, v_extend), v_h_open));
    if constexpr (keep_f_min)
        v_f = V::max(V::add_keep_min(v_f, v_extend), v_h_open);
    else
        v_f = V::max(V::add(v_f, v_extend), v_h_open);
    if constexpr (carry)
        v_diag = v_left;
    else
        v_diag = V::load(prev + s * lanes);
}

// One column down the segments, from the previous column `prev` into `cur`,
// with E in `e`; returns the F leaving each lane's last segment.  Only the F
// entering segment 0 holds MIN (in its top lanes) in a real slot, so only
// the first F + extend has to keep it.
template <class T, template <class> class Ops, uint64_t fixed_segments, bool carry = false>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector
global_affine_column(const T *column, const T *prev, T *cur, T *e, uint64_t segments,
                     typename Ops<T>::vector v_diag, typename Ops<T>::vector v_f,
                     typename Ops<T>::vector v_open, typename Ops<T>::vector v_extend,
                     typename Ops<T>::vector v_c, typename Ops<T>::vector v_run,
                     typename Ops<T>::vector v_floor) {
    global_affine_step<T, Ops, true, carry>(column, prev, cur, e, 0, v_diag, v_f, v_open,
                                            v_extend, v_c, v_run, v_floor);
    if constexpr (fixed_segments != 0) {
#pragma GCC unroll 64
        for (uint64_t s = 1; s < fixed_segments; ++s)
            global_affine_step<T, Ops, false, carry>(column, prev, cur, e, s, v_diag, v_f,
                                                     v_open, v_extend, v_c, v_run, v_floor);
    } else {
#pragma GCC unroll 4
        for (uint64_t s = 1; s < segments; ++s)
            global_affine_step<T, Ops, false, carry>(column, prev, cur, e, s, v_diag, v_f,
                                                     v_open, v_extend, v_c, v_run, v_floor);
    }
    return v_f;
}

// The closed-form carry (`closed` runs), for states whose real values all
// lie in [floor, max + floor] with floor = MIN / 2, which the caller's
// width choice guarantees (global_affine_closed_width): the vertical gap
// entering segment 0 of each lane is the prefix maximum over the lanes of
// the F leaving each lane, stepped by x' S per lane (lane_prefix, taken on
// the values less the floor, which are at least 0 there), and it reaches
// segment s as max(N + x' s, floor).  As in the local kernel's carry (see
// local_affine_kernel.hpp) that is all the lazy passes would raise; the
// floor sits below every real value, so holding a chain there raises
// nothing, and nothing wraps.  Lanes at and above the query's last real
// lane may hold padding, which feeds only padding.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename Ops<T>::vector
global_affine_closed_carry(typename Ops<T>::vector v_leaving, T run, uint64_t segments) {
    using V = Ops<T>;
    constexpr T floor = std::numeric_limits<T>::min() / 2;
    const auto v_floor = V::broadcast(floor);
    const auto v_above = V::add(V::max(v_leaving, v_floor), V::broadcast(T(-floor)));
    const auto v_prefix = detail::lane_prefix_max<T, Ops>(v_above, run, segments);
    return V::add(V::shift_lanes_up(V::max(v_prefix, V::zero()), T(0)), v_floor);
}

// Whether the F leaving the lanes can raise anything in the column `cur`:
// the first segment of the lazy passes (global_affine_lazy_f), which stop
// there when it raises nothing beyond segment 0.
template <class T, template <class> class Ops, bool padded>
QV_SIMD_TARGET __attribute__((always_inline)) inline bool global_affine_needs_carry(
    const T *cur, typename Ops<T>::vector v_f, typename Ops<T>::vector v_open, T run,
    const PaddingScreen<Ops<T>> &screen) {
    using V = Ops<T>;
    constexpr T lowest = std::numeric_limits<T>::min();
    const auto v_run = V::broadcast(run);
    const auto v_guard = V::broadcast(run < 0 ? T(lowest - run) : lowest);
    auto v_n = V::shift_lanes_up(v_f, lowest);
    const auto v_h = V::load(cur);
    if (V::any_greater(v_n, v_h))
        return true;
    v_n = V::add_keep_min(V::max(v_n, v_guard), v_run);
    auto v_settled = V::add(v_h, v_open);
    if constexpr (padded)
        v_settled = V::max(v_settled, screen.at(0));
    return V::any_greater(v_n, v_settled);
}

// A run over every column of the state.  `fixed_segments` (0: the state's
// own) lets the compiler lay out the column loop for one query length.
template <class T, template <class> class Ops, bool padded, uint64_t fixed_segments = 0,
          bool closed = false>
QV_SIMD_TARGET int64_t global_affine_run(FarrarAffineState<T> &state, const uint64_t *offsets,
                                         uint64_t columns) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    using detail::wrap_plus;

    reset_global_affine_boundary<T, Ops>(state);
    std::fill(state.h_cur.begin(), state.h_cur.end(), lowest);
    const uint64_t segments = fixed_segments != 0 ? fixed_segments : state.segments;
    T *prev = state.h_prev.data();
    T *cur = state.h_cur.data();
    T *e = state.e.data();
    const T *profile = state.profile.data();
    const T o = state.gap_open, x = state.gap_extend;
    const auto v_open = V::broadcast(o);
    const auto v_extend = V::broadcast(x);
    const auto v_lowest = V::broadcast(lowest);
    const T run = std::max(o, x);
    PaddingScreen<V> screen{};
    if constexpr (padded)
        screen = padding_screen<T, Ops>(state.query_len, segments);

    // Row above the query: H(-1, j - 1) on the diagonal (0 for j = 0), and
    // F(0, j) = H(-1, j) + o; both advance by x per column.
    T top_diag = 0;
    T top_f = wrap_plus(o, o);
    bool first = true;
    [[maybe_unused]] const auto v_run = V::broadcast(run);
    [[maybe_unused]] const auto v_floor = V::broadcast(T(lowest / 2));
    [[maybe_unused]] const auto v_last_step =
        V::broadcast(lane_step<T>(run, segments - 1, 1));
    auto v_c = v_lowest;
    bool carry = false;
    for (uint64_t j = 0; j < columns; ++j) {
        const uint64_t offset = offsets[j];
        auto v_last = V::load(prev + (segments - 1) * lanes);
        if (closed && carry)
            v_last = V::max(v_last, V::max(V::add(v_c, v_last_step), v_floor));
        const auto v_diag = V::shift_lanes_up(v_last, top_diag);
        const auto v_f = V::shift_lanes_up(v_lowest, top_f);
        if constexpr (closed) {
            const auto v_leaving =
                carry ? global_affine_column<T, Ops, fixed_segments, true>(
                            profile + offset, prev, cur, e, segments, v_diag, v_f, v_open,
                            v_extend, v_c, v_run, v_floor)
                      : global_affine_column<T, Ops, fixed_segments, false>(
                            profile + offset, prev, cur, e, segments, v_diag, v_f, v_open,
                            v_extend, v_c, v_run, v_floor);
            carry = global_affine_needs_carry<T, Ops, padded>(cur, v_leaving, v_open, run,
                                                               screen);
            if (carry)
                v_c = global_affine_closed_carry<T, Ops>(v_leaving, run, segments);
        } else {
            const auto v_leaving = global_affine_column<T, Ops, fixed_segments>(
                profile + offset, prev, cur, e, segments, v_diag, v_f, v_open, v_extend, v_c,
                v_run, v_floor);
            global_affine_lazy_f<T, Ops, padded>(cur, e, segments, v_leaving, v_open, run,
                                                 screen);
        }
        std::swap(prev, cur);
        top_diag = first ? o : wrap_plus(top_diag, x);
        top_f = wrap_plus(top_f, x);
        first = false;
    }
    const uint64_t last = state.query_len - 1;
    int64_t score = prev[(last % segments) * lanes + last / segments];
    if (closed && carry) {
        // The last column's carry, at the query's last position.
        alignas(64) T entering[lanes];
        V::store(entering, v_c);
        const int64_t reach = int64_t(entering[last / segments]) +
                              int64_t(lane_step<T>(run, last % segments, 1));
        score = std::max({score, reach, int64_t(lowest / 2)});
    }
    return score;
}

// open + extend x (length - 1) in T, widened: the score of one side against
// nothing (0 when both are empty).
template <class T>
int64_t global_affine_empty_side(const FarrarAffineState<T> &state, uint64_t length) {
    using detail::wrap_mul;
    using detail::wrap_plus;
    if (length == 0)
        return 0;
    return int64_t(wrap_plus(state.gap_open, wrap_mul(state.gap_extend, length - 1)));
}

// A run where either side may be empty: one side against nothing scores
// its gap.
template <class T, template <class> class Ops, bool padded, bool closed>
QV_SIMD_TARGET int64_t global_affine_run_or_empty(FarrarAffineState<T> &state,
                                                  const uint64_t *offsets, uint64_t columns) {
    if (state.query_len == 0)
        return global_affine_empty_side(state, state.target_len);
    if (state.target_len == 0)
        return global_affine_empty_side(state, state.query_len);
    return global_affine_run<T, Ops, padded, 0, closed>(state, offsets, columns);
}

}  // namespace detail

// Each variant runs one column per entry of `offsets` (`columns` of them);
// the one-argument forms read the state's own `column_offsets`.

// query_len = target_len = segments x lanes > 0.  Queries (and targets) of
// exactly 1024 positions at 16- and 32-bit lanes take a copy of the column
// loop laid out for their segment count; it computes the same values.
//
// `closed` (in every variant) carries the vertical gaps in closed form; only
// for states whose width global_affine_closed_width chose.
template <class T, template <class> class Ops, bool closed = false>
QV_SIMD_TARGET int64_t farrar_global_affine_kernel_square(FarrarAffineState<T> &state,
                                                          const uint64_t *offsets,
                                                          uint64_t columns) {
    constexpr uint64_t lanes = Ops<T>::lanes;
    if constexpr ((sizeof(T) == 2 || sizeof(T) == 4) && 1024 % lanes == 0) {
        if (state.query_len == 1024)
            return detail::global_affine_run<T, Ops, false, 1024 / lanes, closed>(
                state, offsets, columns);
    }
    return detail::global_affine_run<T, Ops, false, 0, closed>(state, offsets, columns);
}

// query_len = segments x lanes > 0; any target (an empty one scores the
// query against nothing).
template <class T, template <class> class Ops, bool closed = false>
QV_SIMD_TARGET int64_t farrar_global_affine_kernel_unpadded(FarrarAffineState<T> &state,
                                                            const uint64_t *offsets,
                                                            uint64_t columns) {
    return detail::global_affine_run_or_empty<T, Ops, false, closed>(state, offsets, columns);
}

// Any state its builders produce.
template <class T, template <class> class Ops, bool closed = false>
QV_SIMD_TARGET int64_t farrar_global_affine_kernel_padded(FarrarAffineState<T> &state,
                                                          const uint64_t *offsets,
                                                          uint64_t columns) {
    return detail::global_affine_run_or_empty<T, Ops, true, closed>(state, offsets, columns);
}

template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_global_affine_kernel_square(FarrarAffineState<T> &state) {
    return farrar_global_affine_kernel_square<T, Ops>(state, state.column_offsets.data(),
                                                      state.column_offsets.size());
}

template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_global_affine_kernel_unpadded(FarrarAffineState<T> &state) {
    return farrar_global_affine_kernel_unpadded<T, Ops>(state, state.column_offsets.data(),
                                                        state.column_offsets.size());
}

template <class T, template <class> class Ops>
QV_SIMD_TARGET int64_t farrar_global_affine_kernel_padded(FarrarAffineState<T> &state) {
    return farrar_global_affine_kernel_padded<T, Ops>(state, state.column_offsets.data(),
                                                      state.column_offsets.size());
}

// The variant the rule picks, run on the state against the given columns.
template <class T, template <class> class Ops, bool closed = false>
int64_t farrar_global_affine_kernel(FarrarAffineState<T> &state, const uint64_t *offsets,
                                    uint64_t columns) {
    switch (global_affine_variant<T, Ops>(state)) {
        case GlobalAffineVariant::square:
            return farrar_global_affine_kernel_square<T, Ops, closed>(state, offsets, columns);
        case GlobalAffineVariant::unpadded:
            return farrar_global_affine_kernel_unpadded<T, Ops, closed>(state, offsets, columns);
        case GlobalAffineVariant::padded:
            break;
    }
    return farrar_global_affine_kernel_padded<T, Ops, closed>(state, offsets, columns);
}

template <class T, template <class> class Ops, bool closed = false>
int64_t farrar_global_affine_kernel(FarrarAffineState<T> &state) {
    return farrar_global_affine_kernel<T, Ops, closed>(state, state.column_offsets.data(),
                                                       state.column_offsets.size());
}

// One score per target of a batch state, in target order.  Groups of
// targets that fill the lanes go one target per lane (interleaved_batch);
// for every other target the variant rule runs on the query's segments (an
// empty target takes the unpadded variant when the query fills its
// segments, the padded one otherwise) and the kernel reads the target's
// stored offset list in place (`column_offsets` is left as it is); with an
// empty query there are no lists and every target scores against nothing.
template <class T, template <class> class Ops>
std::vector<int64_t> farrar_global_affine_batch_loop(FarrarAffineBatchState<T> &batch) {
    std::vector<int64_t> scores(batch.target_lengths.size());
    const std::vector<uint8_t> done = interleaved_batch_scores<T, Ops, false>(
        batch, batch.gap_open, batch.gap_extend, nullptr, scores);
    score_striped_targets(batch, done, scores,
                          [&](std::size_t, const uint64_t *offsets, uint64_t count) {
                              return farrar_global_affine_kernel<T, Ops>(batch, offsets, count);
                          });
    return scores;
}

QV_NAMESPACE_END
