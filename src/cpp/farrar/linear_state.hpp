// Kernel states of the striped linear-gap kernels: the gap score, the
// closed-form answer, the striped query profile with the row of every target
// column, and the three work columns the kernel rewrites on every run.
#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/config.hpp"
#include "farrar/closed_form.hpp"
#include "farrar/closed_form_global.hpp"
#include "farrar/profile.hpp"
#include "farrar/striped_state.hpp"

QV_NAMESPACE_BEGIN

template <class T>
struct FarrarLinearState {
    T gap = 0;
    int64_t known_score = 0;
    bool known = false;
    uint64_t query_len = 0;
    uint64_t target_len = 0;
    uint64_t segments = 0;
    // Selects a specialised kernel for some query shapes; 0 is the general one.
    int32_t kernel_variant = 0;
    uint16_t symbol_map[256] = {};
    std::vector<uint64_t> column_offsets;
    AlignedVector<T> profile;
    AlignedVector<T> h_prev;
    AlignedVector<T> h_cur;
    AlignedVector<T> e;
    // Prepared objects only: the byte lanes their one-shot road runs
    // before (or instead of) this state (see bind_prepared_score.cpp).
    std::any byte_lanes;
};

// The algorithm whose closed forms a linear batch state holds.
enum class BatchAlgorithm : uint8_t { local, global };

// One profile shared by every target of a batch; the batch loop loads each
// target's length, known score and offsets into the embedded state in turn.
// `algorithm` says which builder filled it: the known scores are that
// algorithm's and only the local builder sizes `e`, so a state serves the
// loop of its own algorithm only.
template <class T>
struct FarrarLinearBatchState : FarrarLinearState<T> {
    std::vector<std::vector<uint64_t>> target_column_offsets;
    std::vector<uint64_t> target_lengths;
    std::vector<KnownScore> target_known_scores;
    // The profile row of each query position (kNoProfileRow where no target
    // holds its symbol) and the substitution scores as T, for the batch
    // loops' one-target-per-lane road.
    std::vector<uint16_t> query_rows;
    T batch_match = 0;
    T batch_mismatch = 0;
    BatchAlgorithm algorithm = BatchAlgorithm::local;
    // Whether the one-target-per-lane road may run narrower lanes than T
    // (the batch's width was chosen automatically).
    bool narrow_lanes = false;
};

// Builders.  `Pair` is anything with `query` and `target` vectors of channel
// ids (a PreparedPair); `Batch` anything with `query` and `targets` (a
// PreparedBatchInput).  The lane count comes from the build's vector
// operations, so the layout matches the kernel that will read it.  The
// closed form runs first and sees the caller's 64-bit scores; the profile
// holds them narrowed to T, which the kernel width keeps in range.

// Back to a default-constructed state's values, keeping the buffers'
// capacity for the next build.
template <class T>
void clear_pair_state(FarrarLinearState<T> &state) {
    state.gap = 0;
    state.known_score = 0;
    state.known = false;
    state.query_len = state.target_len = state.segments = 0;
    state.kernel_variant = 0;
    state.column_offsets.clear();
    state.profile.clear();
    state.h_prev.clear();
    state.h_cur.clear();
    state.e.clear();
    state.byte_lanes.reset();
}

namespace detail {

template <class T>
void start_linear_state(FarrarLinearState<T> &state, int64_t gap, int32_t kernel_variant,
                        uint64_t query_len) {
    clear_pair_state(state);
    state.gap = T(gap);
    state.kernel_variant = kernel_variant;
    state.query_len = query_len;
}

}  // namespace detail

// The `_into` forms rebuild a state in place, reusing its buffers; the
// result is the state the plain form returns.
template <class T, template <class> class Ops, class Pair>
void prepare_farrar_local_linear_into(FarrarLinearState<T> &state, const Pair &pair,
                                      int64_t match, int64_t mismatch, int64_t gap,
                                      int32_t kernel_variant = 0) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    detail::start_linear_state(state, gap, kernel_variant, pair.query.size());
    state.target_len = pair.target.size();
    const KnownScore known =
        closed_form_local_score(pair.query.data(), state.query_len, pair.target.data(),
                                state.target_len, match, mismatch, gap);
    state.known_score = known.score;
    state.known = known.known;
    if (state.known || state.query_len == 0 || state.target_len == 0) {
        detail::leave_without_profile(state);
        return;
    }
    detail::build_pair_profile<T, lanes>(state, pair, T(match), T(mismatch));
}

template <class T, template <class> class Ops, class Pair>
FarrarLinearState<T> prepare_farrar_local_linear(const Pair &pair, int64_t match,
                                                 int64_t mismatch, int64_t gap,
                                                 int32_t kernel_variant = 0) {
    FarrarLinearState<T> state;
    prepare_farrar_local_linear_into<T, Ops>(state, pair, match, mismatch, gap, kernel_variant);
    return state;
}

// The global kernel reads no E column, so the state keeps none.
template <class T, template <class> class Ops, class Pair>
void prepare_farrar_global_linear_into(FarrarLinearState<T> &state, const Pair &pair,
                                       int64_t match, int64_t mismatch, int64_t gap) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    detail::start_linear_state(state, gap, 0, pair.query.size());
    state.target_len = pair.target.size();
    const KnownScore known =
        closed_form_global_score(pair.query.data(), state.query_len, pair.target.data(),
                                 state.target_len, match, mismatch, gap);
    state.known_score = known.score;
    state.known = known.known;
    if (state.known || state.query_len == 0 || state.target_len == 0) {
        detail::leave_without_profile(state);
        return;
    }
    detail::build_pair_profile<T, lanes>(state, pair, T(match), T(mismatch));
    state.e.clear();
}

template <class T, template <class> class Ops, class Pair>
FarrarLinearState<T> prepare_farrar_global_linear(const Pair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap) {
    FarrarLinearState<T> state;
    prepare_farrar_global_linear_into<T, Ops>(state, pair, match, mismatch, gap);
    AlignedVector<T>().swap(state.e);
    return state;
}

template <class T, template <class> class Ops, class Batch>
FarrarLinearBatchState<T> prepare_farrar_local_linear_batch(const Batch &batch, int64_t match,
                                                            int64_t mismatch, int64_t gap,
                                                            int32_t kernel_variant = 0) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    FarrarLinearBatchState<T> state;
    detail::start_linear_state(state, gap, kernel_variant, batch.query.size());
    state.segments = striped_segments(state.query_len, lanes);
    const std::size_t count = batch.targets.size();
    state.target_lengths.reserve(count);
    state.target_column_offsets.reserve(count);
    state.target_known_scores.reserve(count);
    for (const auto &target : batch.targets) {
        state.target_lengths.push_back(target.size());
        state.target_known_scores.push_back(
            closed_form_local_score(batch.query.data(), state.query_len, target.data(),
                                    target.size(), match, mismatch, gap));
    }
    if (state.query_len == 0 || count == 0) {
        detail::leave_without_profile(state);
        return state;
    }
    // Targets whose score is already known get their offsets too.
    detail::build_batch_profile<T, lanes>(state, batch, T(match), T(mismatch));
    return state;
}

// The global batch: every target's closed form, then (for a non-empty query
// and at least one target) the shared profile and one offset list per
// target, known and empty targets included.  No E column.  The profile is
// laid out symbol-major whatever `profile_layout` and `profile_block_size`
// say; they are kept in the signature for the prepared objects' builders.
template <class T, template <class> class Ops, class Batch>
FarrarLinearBatchState<T> prepare_farrar_global_linear_batch(const Batch &batch, int64_t match,
                                                             int64_t mismatch, int64_t gap,
                                                             int profile_layout = 0,
                                                             uint64_t profile_block_size = 64,
                                                             int32_t kernel_variant = 0) {
    (void)profile_layout;
    (void)profile_block_size;
    constexpr std::size_t lanes = Ops<T>::lanes;
    FarrarLinearBatchState<T> state;
    detail::start_linear_state(state, gap, kernel_variant, batch.query.size());
    state.segments = striped_segments(state.query_len, lanes);
    const std::size_t count = batch.targets.size();
    state.target_lengths.reserve(count);
    state.target_column_offsets.reserve(count);
    state.target_known_scores.reserve(count);
    for (const auto &target : batch.targets) {
        state.target_lengths.push_back(target.size());
        state.target_known_scores.push_back(
            closed_form_global_score(batch.query.data(), state.query_len, target.data(),
                                     target.size(), match, mismatch, gap));
    }
    if (state.query_len == 0 || count == 0) {
        detail::leave_without_profile(state);
        return state;
    }
    detail::build_batch_profile<T, lanes>(state, batch, T(match), T(mismatch));
    AlignedVector<T>().swap(state.e);
    return state;
}

QV_NAMESPACE_END
