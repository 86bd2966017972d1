// Striped (Farrar) local alignment kernel with a linear gap score, one
// template over the score type T and the build's vector operations.
//
// Recurrence, for query position i and target position j, gap g <= 0:
//   H(i, j) = max(0, H(i-1, j-1) + s(i, j), E(i, j), F(i, j))
//   E(i, j) = max(E(i, j-1), H(i, j-1)) + g      (gap along the target)
//   F(i, j) = max(F(i-1, j), H(i-1, j)) + g      (gap along the query)
// with H = E = F = 0 outside the matrix; the score is the largest H.
//
// Query position p sits in lane p / segments of segment p % segments, so the
// diagonal and E inputs of a whole segment are one vector each, and F only
// has to cross lane boundaries, which the lazy-F passes do after each column.
//
// Callers (the drivers) send only gap scores of at most 0 here: with a
// positive gap the 0 that enters lane 0 and the 0 that starts E are not the
// boundary values of the recurrence, so the result would not be exact.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/interleaved_batch.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_column.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/local_linear_kernel_1024.hpp"
#include "farrar/kernels/striped_ops.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The run over the state's columns behind both entry points below.
// `fixed_segments` (0: the state's own) lays the column loop out for one
// query length, whose lane carry is the prefix form
// (local_linear_prefix_carry) instead of the lazy-F passes.
template <class T, template <class> class Ops, bool checked, uint64_t fixed_segments>
QV_SIMD_TARGET int64_t local_linear_run(FarrarLinearState<T> &state, T ceiling,
                                        const StripedResume *resume, ByteHandover *handover) {
    using V = Ops<T>;
    const uint64_t segments = fixed_segments != 0 ? fixed_segments : state.segments;
    if (resume == nullptr)
        clear_linear_columns(state);
    T *h_prev = state.h_prev.data();
    T *h_cur = state.h_cur.data();
    T *e = state.e.data();
    const T *profile = state.profile.data();

    const auto v_gap = V::broadcast(state.gap);
    const auto v_zero = V::zero();
    [[maybe_unused]] const auto v_ceiling = V::broadcast(ceiling);
    auto v_best = resume != nullptr ? V::broadcast(T(resume->best)) : v_zero;

    const uint64_t columns = state.column_offsets.size();
    for (uint64_t j = resume != nullptr ? resume->first_column : 0; j < columns; ++j) {
        const auto v_f = linear_column_pass<T, Ops>(profile + state.column_offsets[j], h_prev,
                                                    h_cur, e, segments, v_gap, v_best);
        // Cells raised by the lazy passes hold H(k) + (i - k) g <= H(k), a
        // value already in v_best, so the maximum needs no update there.
        if constexpr (fixed_segments != 0)
            local_linear_prefix_carry<T, Ops>(h_cur, segments, v_f, state.gap, v_gap, v_best);
        else
            lazy_f_passes<T, V, AddGapFloored>(h_cur, segments, v_f, v_gap);
        if constexpr (checked) {
            if (j + 1 < columns && V::any_greater(v_best, v_ceiling)) {
                if (sizeof(T) == 1 && handover != nullptr) {
                    handover->stopped = true;
                    handover->resume = {j + 1, int64_t(V::horizontal_max(v_best))};
                    handover->h = h_cur;
                }
                return kLaneOverflow;
            }
        }
        std::swap(h_prev, h_cur);
    }
    return int64_t(V::horizontal_max(v_best));
}

}  // namespace detail

// The local score of the state's query against the target described by its
// column offsets.  Padding slots (positions past the query's end) only feed
// other padding slots, and their profile value is at most 0, so with g <= 0
// none of them can exceed a real cell and the maximum stays exact.
//
// `checked` runs on lanes that may be too narrow: after each column but the
// last, a best H above `ceiling` (the type's maximum less the largest
// substitution step) could make the next column wrap, so the run stops and
// returns kLaneOverflow.  Until then every value is exact (a column's H is
// at most the best before it plus one substitution score; the caller keeps
// the negative side inside the type).
//
// With `resume`, h_prev and e already hold the columns left of
// resume->first_column (see widen_biased_columns) and the run starts there
// with resume->best as the best so far.
// With `handover` (byte lanes, checked), a stopped run records there the
// column it stopped before and leaves h_cur holding the column left of it.
template <class T, template <class> class Ops, bool checked = false>
QV_SIMD_TARGET int64_t farrar_local_linear_kernel(FarrarLinearState<T> &state,
                                                  T ceiling = std::numeric_limits<T>::max(),
                                                  const StripedResume *resume = nullptr,
                                                  ByteHandover *handover = nullptr) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;

    if (state.known)
        return state.known_score;
    const uint64_t segments = state.segments;
    if (segments == 0 || state.column_offsets.empty())
        return 0;
    // 1024-symbol queries fill whole vectors with no padding; a prefix
    // maximum over the lanes replaces their lazy passes.
    if constexpr (sizeof(T) < 8 && 1024 % lanes == 0 && kUnrolled1024) {
        if (resume == nullptr && handover == nullptr && state.gap <= 0 &&
            state.query_len == segments * lanes &&
            segments * lanes == 1024)
            return detail::local_linear_run<T, Ops, checked, 1024 / lanes>(state, ceiling,
                                                                           nullptr, nullptr);
    }
    return detail::local_linear_run<T, Ops, checked, 0>(state, ceiling, resume, handover);
}

// The same kernel for a query of exactly 1024 symbols (no padding) and a
// gap score of at most 0, with the prefix form of the lane carry.
template <class T, template <class> class Ops, bool checked = false>
QV_SIMD_TARGET int64_t farrar_local_linear_kernel_1024(
    FarrarLinearState<T> &state, T ceiling = std::numeric_limits<T>::max()) {
    static_assert(StripedOps<Ops<T>>);
    constexpr uint64_t segments = 1024 / Ops<T>::lanes;
    static_assert(segments * Ops<T>::lanes == 1024);
    if (state.known)
        return state.known_score;
    if (state.segments != segments || state.column_offsets.empty())
        return 0;
    return detail::local_linear_run<T, Ops, checked, segments>(state, ceiling, nullptr, nullptr);
}

// One score per target of a batch state, in target order.
template <class T, template <class> class Ops>
std::vector<int64_t> farrar_local_linear_batch_loop(
    FarrarLinearBatchState<T> &batch) {
    std::vector<int64_t> scores(batch.target_lengths.size());
    // One target per lane where it pays; the striped kernel for the rest.
    std::vector<uint8_t> done(scores.size(), 0);
    if (batch.gap <= 0)
        done = interleaved_batch_scores<T, Ops, true>(batch, batch.gap, batch.gap,
                                                      &batch.target_known_scores, scores);
    // The kernel reads the state's own offsets: the target's are lent to
    // it, not copied, and handed back however the kernel leaves.
    score_striped_targets(batch, done, scores, [&](std::size_t i, const uint64_t *, uint64_t) {
        batch.column_offsets.clear();
        if (i >= batch.target_column_offsets.size())
            return farrar_local_linear_kernel<T, Ops>(batch);
        struct Lend {
            std::vector<uint64_t> &a, &b;
            ~Lend() { a.swap(b); }
        } lend{batch.column_offsets, batch.target_column_offsets[i]};
        batch.column_offsets.swap(batch.target_column_offsets[i]);
        return farrar_local_linear_kernel<T, Ops>(batch);
    });
    return scores;
}

QV_NAMESPACE_END
