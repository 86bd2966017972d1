// Striped local kernels on biased unsigned byte lanes (linear and affine
// gaps), and the hand-over of their last exact column to the 16-bit kernels.
//
// Same recurrences as the signed local kernels (local_linear_kernel.hpp,
// local_affine_kernel.hpp), on lanes holding 0 .. 255.  The profile holds
// s(i, j) + bias with bias = -(the most negative substitution score, 0 at
// most), so every profile value is at least 0; a gap score g <= 0 is
// subtracted as the cost -g (at most 255: a larger cost floors a byte at 0
// just the same).  With saturating subtraction (subs)
//   H = max(subs(diagonal + profile, bias), E, F)
// is max(0, diagonal + s, E, F) for as long as diagonal + s + bias <= 255,
// and every gap value floored at 0 by subs changes no H (H >= 0).
//
// The run stops before a column that could saturate (see
// biased_local_kernel), so the columns it leaves are the exact state a
// 16-bit kernel can continue from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/closed_form.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_column.hpp"
#include "farrar/kernels/profile.hpp"
#include "farrar/kernels/striped_state.hpp"

QV_NAMESPACE_BEGIN

struct BiasedByteState : StripedStateFields<uint8_t> {
    uint8_t bias = 0;
    // -gap_open, -gap_extend and -max(gap_open, gap_extend), at most 255;
    // the linear kernel uses `open_cost` alone.
    uint8_t open_cost = 0;
    uint8_t extend_cost = 0;
    uint8_t run_cost = 0;
    // The 64-bit gap scores, for the hand-over.
    int64_t gap_open = 0;
    int64_t gap_extend = 0;
};

// How a biased run ended.  When it stopped (`score` kLaneOverflow), `h` and
// `e` hold the exact H and E columns left of `resume.first_column` (e null:
// the linear kernel, whose E there is max(H + g, 0)), and where `carry` is
// set, the vertical gap `carry_n` (per lane, in the layout of the carry
// comments of local_affine_kernel.hpp) is still to be applied to them.
struct BiasedRun {
    int64_t score = 0;
    StripedResume resume;
    const uint8_t *h = nullptr;
    const uint8_t *e = nullptr;
    bool carry = false;
    alignas(64) uint8_t carry_n[64] = {};
};

// The bias of a pair's substitution scores: the most negative one (0 at
// most), negated; 256 for any bias a byte cannot hold.
inline int64_t substitution_bias(int64_t match, int64_t mismatch) {
    const int64_t low = std::min<int64_t>({match, mismatch, 0});
    return low < -255 ? 256 : -low;
}

// Whether the byte lanes suit an automatic lane plan: a profile value fits
// a byte and a few substitution steps fit below 255 - bias (the run's
// ceiling is then 255 - bias - M >= M), and the 16-bit lanes the biased run
// hands over to hold every value the kernels form from the parameters.  A
// plan that starts above 16 bits does so because a gap score, or open plus
// extend, leaves the 16-bit range: those lanes would wrap (the states keep
// the gap scores narrowed to their lanes), so it keeps its own widths.
// Explicit widths and plans trusted at 8 bits keep the signed lanes.
inline bool biased_lanes_apply(const LanePlan &plan, uint32_t width_floor, int64_t match,
                               int64_t mismatch) {
    if (width_floor != 0 || plan.trusted <= 8 || plan.first > 16 ||
        !detail::is_kernel_width(plan.trusted))
        return false;
    const int64_t step = std::max<int64_t>({match, mismatch, 0});
    return step > 0 && step <= 255 && substitution_bias(match, mismatch) + 2 * step <= 255;
}

inline uint8_t biased_lane_ceiling(int64_t match, int64_t mismatch) {
    return uint8_t(255 - substitution_bias(match, mismatch) -
                   std::max<int64_t>({match, mismatch, 0}));
}

// -gap for a gap score of at most 0, capped at 255.
inline uint8_t gap_cost_byte(int64_t gap) {
    return gap <= -255 ? uint8_t(255) : uint8_t(-gap);
}

// The profile, offsets and zeroed columns of one pair (both sides non-empty)
// for `lanes` byte lanes; the E columns only for the affine kernel.
template <std::size_t lanes, bool affine, class Pair>
void prepare_biased_byte_state(BiasedByteState &state, const Pair &pair, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    state.query_len = pair.query.size();
    state.target_len = pair.target.size();
    const int64_t bias = substitution_bias(match, mismatch);
    state.bias = uint8_t(bias);
    state.gap_open = gap_open;
    state.gap_extend = gap_extend;
    state.open_cost = gap_cost_byte(gap_open);
    state.extend_cost = gap_cost_byte(gap_extend);
    state.run_cost = gap_cost_byte(std::max(gap_open, gap_extend));
    state.segments = striped_segments(state.query_len, lanes);
    uint8_t alphabet[kSymbolMapSize];
    const uint64_t rows =
        fill_symbol_map(pair.target.data(), state.target_len, state.symbol_map, alphabet);
    fill_striped_profile_padded<uint8_t, lanes>(
        state.profile, pair.query.data(), state.query_len, alphabet, rows,
        uint8_t(match + bias), uint8_t(mismatch + bias),
        uint8_t(striped_padding_score(mismatch) + bias), state.segments);
    assign_column_offsets(pair.target.data(), state.target_len, state.symbol_map,
                          state.segments, lanes, state.column_offsets);
    const uint64_t column = state.segments * lanes;
    state.h_prev.assign(column, 0);
    state.h_cur.assign(column, 0);
    state.e.assign(affine ? column : 0, 0);
}

// One affine column: H into `cur`, the next E over `e`, the best H into
// v_best; returns the F leaving each lane's last segment.  With `carry`,
// `prev` is first finished with the carry v_c entering segment 0 of each
// lane (striped_column_pass's closed form, in costs).
//
// The ceiling keeps diagonal + profile <= 255 and every gap value at most
// the best H less the open cost, so those sums are taken unsaturated.
// With `cheap_extend` (extend cost <= open cost, d = the difference),
// max(E - extend, H - open) is max(E + d, H) - open, one saturating step
// fewer; v_extend then holds d.
template <class V, bool carry, bool cheap_extend>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename V::vector biased_column(
    const uint8_t *column_profile, const uint8_t *prev, uint8_t *cur, uint8_t *e,
    uint64_t segments, typename V::vector v_bias, typename V::vector v_open,
    typename V::vector v_extend, typename V::vector v_run, typename V::vector v_c,
    uint8_t last_step, typename V::vector &v_best) {
    constexpr uint64_t lanes = V::lanes;
    auto v_last = V::load(prev + (segments - 1) * lanes);
    if constexpr (carry)
        v_last = V::max(v_last, V::subs(v_c, V::broadcast(last_step)));
    auto v_h = V::shift_lanes_up(v_last, 0);
    auto v_f = V::zero();
#pragma GCC unroll 4
    for (uint64_t s = 0; s < segments; ++s) {
        auto v_e = V::load(e + s * lanes);
        typename V::vector v_left;
        if constexpr (carry) {
            v_left = V::max(V::load(prev + s * lanes), v_c);
            v_e = V::max(v_e, V::subs(v_left, v_open));
            v_c = V::subs(v_c, v_run);
        }
        v_h = V::subs(V::add(v_h, V::load(column_profile + s * lanes)), v_bias);
        v_h = V::max(v_h, V::max(v_e, v_f));
        V::store(cur + s * lanes, v_h);
        v_best = V::max(v_best, v_h);
        if constexpr (cheap_extend) {
            V::store(e + s * lanes, V::subs(V::max(V::add(v_e, v_extend), v_h), v_open));
            v_f = V::subs(V::max(V::add(v_f, v_extend), v_h), v_open);
        } else {
            const auto v_h_open = V::subs(v_h, v_open);
            V::store(e + s * lanes, V::max(V::subs(v_e, v_extend), v_h_open));
            v_f = V::max(V::subs(v_f, v_extend), v_h_open);
        }
        if constexpr (carry)
            v_h = v_left;
        else
            v_h = V::load(prev + s * lanes);
    }
    return v_f;
}

// One column of the linear model.  With one gap cost g, E' = max(E, H) - g
// and F' = max(F, H) - g are H - g (H >= E, F), and the E entering a cell
// is taken as H(i, j-1) - g from the previous column, which is at least the
// E the column before left and at most the best gap into the cell: with
// either the cell's H is the same.  So no E column is kept.
template <class V>
QV_SIMD_TARGET __attribute__((always_inline)) inline typename V::vector biased_linear_column(
    const uint8_t *column_profile, const uint8_t *prev, uint8_t *cur, uint64_t segments,
    typename V::vector v_bias, typename V::vector v_gap, typename V::vector &v_best) {
    constexpr uint64_t lanes = V::lanes;
    auto v_h = V::shift_lanes_up(V::load(prev + (segments - 1) * lanes), 0);
    auto v_f = V::zero();
#pragma GCC unroll 4
    for (uint64_t s = 0; s < segments; ++s) {
        const auto v_left = V::load(prev + s * lanes);
        v_h = V::subs(V::add(v_h, V::load(column_profile + s * lanes)), v_bias);
        v_h = V::max(V::max(v_h, V::subs(v_left, v_gap)), v_f);
        V::store(cur + s * lanes, v_h);
        v_best = V::max(v_best, v_h);
        v_f = V::subs(v_h, v_gap);
        v_h = v_left;
    }
    return v_f;
}

// lane_prefix_max on byte lanes with the per-lane cost `cost x segments x
// k`, saturated at 255 (a larger cost lowers every lane to 0 just the same).
template <class V, std::size_t K = 1>
QV_SIMD_TARGET inline typename V::vector biased_lane_prefix_max(typename V::vector p,
                                                                uint8_t cost,
                                                                uint64_t segments) {
    if constexpr (K >= V::lanes) {
        return p;
    } else {
        const __int128 step = __int128(cost) * segments * K;
        const uint8_t step_cost = uint8_t(step > 255 ? 255 : step);
        p = V::max(p, V::subs(V::template shift_lanes_up_by<K>(p), V::broadcast(step_cost)));
        return biased_lane_prefix_max<V, 2 * K>(p, cost, segments);
    }
}

// The local score of the state's pair, or kLaneOverflow with the columns to
// continue from.  `affine`: gaps open - open_cost and extend by -extend_cost
// with the closed-form carry across lanes (`cheap_extend`: extend_cost <=
// open_cost); otherwise one gap cost (open_cost) with the lazy-F passes.
//
// A column's H is at most the best before it plus the largest substitution
// score M, so a column can only saturate when the best before it exceeds
// 255 - bias - M (`ceiling`): the run stops there, before the column, and
// every column it computed is exact.  A run that finishes is exact, with a
// score of at most 255 - bias.
//
// With `start`, h_prev and e already hold the columns left of
// start->resume.first_column (continue_biased_from_signed) and the run
// starts there, with the carry still owed to them.
template <class V, bool affine, bool cheap_extend = false>
QV_SIMD_TARGET void biased_local_kernel(BiasedByteState &state, BiasedRun &run,
                                        uint8_t ceiling, const ByteHandover *start = nullptr) {
    const uint64_t segments = state.segments;
    const uint64_t columns = state.column_offsets.size();
    // Field by field: a whole-struct reset would be a wide store here.
    run.score = 0;
    run.h = run.e = nullptr;
    run.carry = false;
    if (segments == 0 || columns == 0)
        return;
    uint8_t *prev = state.h_prev.data();
    uint8_t *cur = state.h_cur.data();
    uint8_t *e = state.e.data();
    const uint8_t *profile = state.profile.data();
    const auto v_bias = V::broadcast(state.bias);
    const auto v_open = V::broadcast(state.open_cost);
    const auto v_extend = V::broadcast(
        cheap_extend ? uint8_t(state.open_cost - state.extend_cost) : state.extend_cost);
    const auto v_run = V::broadcast(affine ? state.run_cost : state.open_cost);
    const auto v_ceiling = V::broadcast(ceiling);
    const uint64_t last_step_wide = uint64_t(state.run_cost) * (segments - 1);
    const uint8_t last_step = uint8_t(last_step_wide > 255 ? 255 : last_step_wide);
    auto v_best = V::zero();
    auto v_c = V::zero();
    bool carry = false;
    uint64_t first = 0;
    if (start != nullptr) {
        first = start->resume.first_column;
        v_best = V::broadcast(uint8_t(start->resume.best));
        carry = affine && start->carry;
        if (carry)
            v_c = V::load(start->carry_n);
    }

    for (uint64_t j = first; j < columns; ++j) {
        if (j != 0 && V::any_greater(v_best, v_ceiling)) {
            // Column j could saturate; prev (with the carry still owed to
            // it) and e are the exact state it would start from.
            run.score = kLaneOverflow;
            run.resume.first_column = j;
            run.resume.best = V::horizontal_max(v_best);
            run.h = prev;
            run.e = affine ? e : nullptr;
            run.carry = affine && carry;
            if (run.carry)
                V::store(run.carry_n, v_c);
            return;
        }
        const uint8_t *column = profile + state.column_offsets[j];
        typename V::vector v_f;
        if (!affine)
            v_f = biased_linear_column<V>(column, prev, cur, segments, v_bias, v_open, v_best);
        else if (carry)
            v_f = biased_column<V, true, cheap_extend>(column, prev, cur, e, segments, v_bias,
                                                       v_open, v_extend, v_run, v_c, last_step,
                                                       v_best);
        else
            v_f = biased_column<V, false, cheap_extend>(column, prev, cur, e, segments, v_bias,
                                                        v_open, v_extend, v_run, v_c,
                                                        last_step, v_best);
        if constexpr (affine) {
            // local_affine_needs_carry in costs.
            const auto v_n = V::shift_lanes_up(v_f, 0);
            const auto v_h0 = V::load(cur);
            carry = V::any_greater(v_n, v_h0) ||
                    V::any_greater(V::subs(v_n, v_run), V::subs(v_h0, v_open));
            if (carry)
                v_c = V::shift_lanes_up(
                    biased_lane_prefix_max<V>(v_f, state.run_cost, segments), 0);
        } else {
            lazy_f_passes<uint8_t, V, SubtractCostSaturated>(cur, segments, v_f, v_open);
        }
        std::swap(prev, cur);
    }
    run.score = int64_t(V::horizontal_max(v_best));
}

// biased_local_kernel for one gap model: the affine form picks its
// cheaper extend step where extend_cost <= open_cost.
template <class V, bool affine>
void run_biased_local_kernel(BiasedByteState &state, BiasedRun &run, uint8_t ceiling,
                             const ByteHandover *start = nullptr) {
    if constexpr (!affine)
        biased_local_kernel<V, false>(state, run, ceiling, start);
    else if (state.extend_cost <= state.open_cost)
        biased_local_kernel<V, true, true>(state, run, ceiling, start);
    else
        biased_local_kernel<V, true, false>(state, run, ceiling, start);
}

// Loads the columns a stopped signed byte run left (its H column `h` and
// its E column `e`, null for the linear kernel; the same lanes and
// segments) as the start of a biased run: H is never negative, and E
// floored at 0 changes no H.
inline void continue_biased_from_signed(BiasedByteState &state, const int8_t *h,
                                        const int8_t *e) {
    const uint64_t column = state.h_prev.size();
    for (uint64_t k = 0; k < column; ++k)
        state.h_prev[k] = uint8_t(h[k]);
    if (e != nullptr)
        for (uint64_t k = 0; k < column; ++k)
            state.e[k] = uint8_t(std::max<int8_t>(e[k], 0));
}

// Writes the exact columns a stopped biased run left into the work
// columns of a kernel of `lanes` lanes and `segments` segments over the same
// query (h_prev and e, whose padding slots stay as they are: 0 from the
// builder), applying the carry still owed to them.
template <class T, std::size_t byte_lanes>
void widen_biased_columns(const BiasedByteState &state, const BiasedRun &run, T *h_prev, T *e,
                          uint64_t segments, std::size_t lanes) {
    const uint64_t byte_segments = state.segments;
    const __int128 run_cost = -__int128(std::max(state.gap_open, state.gap_extend));
    for (uint64_t p = 0; p < state.query_len; ++p) {
        const uint64_t s = p % byte_segments, l = p / byte_segments;
        const uint64_t from = s * byte_lanes + l;
        int64_t h = run.h[from];
        if (run.carry) {
            const __int128 c = __int128(run.carry_n[l]) - run_cost * s;
            if (c > h)
                h = int64_t(c);
        }
        int64_t gap_value = h + state.gap_open;
        if (run.e != nullptr)
            gap_value = std::max<int64_t>(gap_value, run.e[from]);
        const uint64_t to = (p % segments) * lanes + p / segments;
        h_prev[to] = T(h);
        e[to] = T(std::max<int64_t>(gap_value, 0));
    }
}

QV_NAMESPACE_END
