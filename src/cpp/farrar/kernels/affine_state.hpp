// Kernel states of the striped affine-gap kernels: the two gap scores, the
// striped query profile with the row of every target column, the three work
// columns every run rewrites, and the first H and E columns that only global
// scoring fills.
#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/config.hpp"
#include "farrar/kernels/profile.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"
#include "farrar/kernels/striped_state.hpp"

QV_NAMESPACE_BEGIN

// What a prepared one-target affine object keeps of its intake, so that
// each scoring function runs what its one-shot function runs: the held
// state where its lanes are the ones that function would choose, else the
// one-shot road itself on the kept pair.  `kept` false (every state but a
// prepared object's) leaves the scoring functions to the held state alone.
struct KeptIntake {
    bool kept = false;
    // The held width is the global road's for this pair, with or without
    // the closed-form carry.
    bool global_lanes = false;
    bool closed_carry = false;
    // The global road's width for the kept pair.
    uint32_t global_width = 0;
    int64_t match = 0, mismatch = 0, gap_open = 0, gap_extend = 0;
    PreparedPair pair;
};

// No closed-form fields: the affine kernels always run when both sides are
// non-empty.
template <class T>
struct FarrarAffineState : StripedStateFields<T> {
    T gap_open = 0;
    T gap_extend = 0;
    AlignedVector<T> boundary_h;
    AlignedVector<T> boundary_e;
    // Filled only by the prepared objects' builders when a gap score is
    // above 0, where the striped local recurrence is not exact: the pair's
    // channel ids and substitution scores for the scalar local road.
    std::vector<uint8_t> exact_query;
    std::vector<uint8_t> exact_target;
    T exact_match = 0;
    T exact_mismatch = 0;
    KeptIntake kept;
    // Prepared objects only: the byte lanes their one-shot road runs
    // before (or instead of) this state (see bind_prepared_score.cpp).
    std::any byte_lanes;
};

// One profile shared by every target of a batch; the batch loop sets the
// embedded `target_len` and hands the kernel each target's offsets in turn.
// `exact_targets` is the batch form of `exact_target`: filled, with the
// embedded `exact_query` and substitution scores, only by the prepared
// objects' builders when a gap score is above 0.
template <class T>
struct FarrarAffineBatchState : FarrarAffineState<T> {
    std::vector<std::vector<uint64_t>> target_column_offsets;
    std::vector<uint64_t> target_lengths;
    // The profile row of each query position (kNoProfileRow where no target
    // holds its symbol) and the substitution scores as T, for the batch
    // loops' one-target-per-lane road.
    std::vector<uint16_t> query_rows;
    T batch_match = 0;
    T batch_mismatch = 0;
    std::vector<std::vector<uint8_t>> exact_targets;
    // Whether the one-target-per-lane road may run narrower lanes than T
    // (the batch's width was chosen automatically).
    bool narrow_lanes = false;
};

// Back to a default-constructed state's values, keeping the buffers'
// capacity for the next build.
template <class T>
void clear_pair_state(FarrarAffineState<T> &state) {
    detail::clear_striped_fields(state);
    state.gap_open = state.gap_extend = 0;
    state.boundary_h.clear();
    state.boundary_e.clear();
    state.exact_query.clear();
    state.exact_target.clear();
    state.exact_match = state.exact_mismatch = 0;
    state.kept = KeptIntake{};
    state.byte_lanes.reset();
}

// Builders.  `Pair` is anything with `query` and `target` vectors of channel
// ids (a PreparedPair); `Batch` anything with `query` and `targets` (a
// PreparedBatchInput).  The lane count comes from the build's vector
// operations, so the layout matches the kernel that will read it.  Every
// score is narrowed to T; the kernel width keeps them in range.  No score is
// checked: which kernel may take which signs is the callers' choice.

// Rebuilds a state in place, reusing its buffers; the result is the state
// prepare_farrar_affine returns.
template <class T, template <class> class Ops, class Pair>
void prepare_farrar_affine_into(FarrarAffineState<T> &state, const Pair &pair, int64_t match,
                                int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    clear_pair_state(state);
    state.gap_open = T(gap_open);
    state.gap_extend = T(gap_extend);
    state.query_len = pair.query.size();
    state.target_len = pair.target.size();
    if (state.query_len == 0 || state.target_len == 0) {
        detail::leave_without_profile(state);
        return;
    }
    detail::build_pair_profile<T, lanes>(state, pair, T(match), T(mismatch));
}

template <class T, template <class> class Ops, class Pair>
FarrarAffineState<T> prepare_farrar_affine(const Pair &pair, int64_t match, int64_t mismatch,
                                           int64_t gap_open, int64_t gap_extend) {
    FarrarAffineState<T> state;
    prepare_farrar_affine_into<T, Ops>(state, pair, match, mismatch, gap_open, gap_extend);
    return state;
}

template <class T, template <class> class Ops, class Batch>
FarrarAffineBatchState<T> prepare_farrar_local_affine_batch(const Batch &batch, int64_t match,
                                                            int64_t mismatch, int64_t gap_open,
                                                            int64_t gap_extend) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    FarrarAffineBatchState<T> state;
    state.gap_open = T(gap_open);
    state.gap_extend = T(gap_extend);
    state.query_len = batch.query.size();
    state.segments = striped_segments(state.query_len, lanes);
    const std::size_t count = batch.targets.size();
    state.target_lengths.reserve(count);
    state.target_column_offsets.reserve(count);
    for (const auto &target : batch.targets)
        state.target_lengths.push_back(target.size());
    if (state.query_len == 0 || count == 0) {
        detail::leave_without_profile(state);
        return state;
    }
    detail::build_batch_profile<T, lanes>(state, batch, T(match), T(mismatch));
    return state;
}

QV_NAMESPACE_END
