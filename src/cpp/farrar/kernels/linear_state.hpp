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
#include "farrar/kernels/closed_form.hpp"
#include "farrar/kernels/closed_form_global.hpp"
#include "farrar/kernels/profile.hpp"
#include "farrar/kernels/striped_state.hpp"

QV_NAMESPACE_BEGIN

template <class T>
struct FarrarLinearState : StripedStateFields<T> {
    T gap = 0;
    int64_t known_score = 0;
    bool known = false;
    // Selects a specialised kernel for some query shapes; 0 is the general one.
    int32_t kernel_variant = 0;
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
    detail::clear_striped_fields(state);
    state.gap = 0;
    state.known_score = 0;
    state.known = false;
    state.kernel_variant = 0;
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

// The closed-form answer of the algorithm's linear recurrence.
template <BatchAlgorithm algorithm, class Token>
KnownScore linear_closed_form(const Token *query, uint64_t n, const Token *target, uint64_t m,
                              int64_t match, int64_t mismatch, int64_t gap) {
    if constexpr (algorithm == BatchAlgorithm::global)
        return closed_form_global_score(query, n, target, m, match, mismatch, gap);
    else
        return closed_form_local_score(query, n, target, m, match, mismatch, gap);
}

// The global kernel reads no E column, so a global state keeps none.
template <BatchAlgorithm algorithm, class T, template <class> class Ops, class Pair>
void prepare_linear_pair_into(FarrarLinearState<T> &state, const Pair &pair, int64_t match,
                              int64_t mismatch, int64_t gap, int32_t kernel_variant) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    start_linear_state(state, gap, kernel_variant, pair.query.size());
    state.target_len = pair.target.size();
    const KnownScore known =
        linear_closed_form<algorithm>(pair.query.data(), state.query_len, pair.target.data(),
                                      state.target_len, match, mismatch, gap);
    state.known_score = known.score;
    state.known = known.known;
    if (state.known || state.query_len == 0 || state.target_len == 0) {
        leave_without_profile(state);
        return;
    }
    build_pair_profile<T, lanes>(state, pair, T(match), T(mismatch));
    if constexpr (algorithm == BatchAlgorithm::global)
        state.e.clear();
}

// Every target's closed form, then (for a non-empty query and at least one
// target) the shared profile and one offset list per target, known and
// empty targets included.
template <BatchAlgorithm algorithm, class T, template <class> class Ops, class Batch>
FarrarLinearBatchState<T> prepare_linear_batch(const Batch &batch, int64_t match,
                                               int64_t mismatch, int64_t gap,
                                               int32_t kernel_variant) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    FarrarLinearBatchState<T> state;
    start_linear_state(state, gap, kernel_variant, batch.query.size());
    state.segments = striped_segments(state.query_len, lanes);
    const std::size_t count = batch.targets.size();
    state.target_lengths.reserve(count);
    state.target_column_offsets.reserve(count);
    state.target_known_scores.reserve(count);
    for (const auto &target : batch.targets) {
        state.target_lengths.push_back(target.size());
        state.target_known_scores.push_back(
            linear_closed_form<algorithm>(batch.query.data(), state.query_len, target.data(),
                                          target.size(), match, mismatch, gap));
    }
    if (state.query_len == 0 || count == 0) {
        leave_without_profile(state);
        return state;
    }
    build_batch_profile<T, lanes>(state, batch, T(match), T(mismatch));
    if constexpr (algorithm == BatchAlgorithm::global)
        AlignedVector<T>().swap(state.e);
    return state;
}

}  // namespace detail

// The `_into` forms rebuild a state in place, reusing its buffers; the
// result is the state the plain form returns.
template <class T, template <class> class Ops, class Pair>
void prepare_farrar_local_linear_into(FarrarLinearState<T> &state, const Pair &pair,
                                      int64_t match, int64_t mismatch, int64_t gap,
                                      int32_t kernel_variant = 0) {
    detail::prepare_linear_pair_into<BatchAlgorithm::local, T, Ops>(state, pair, match, mismatch,
                                                                    gap, kernel_variant);
}

template <class T, template <class> class Ops, class Pair>
FarrarLinearState<T> prepare_farrar_local_linear(const Pair &pair, int64_t match,
                                                 int64_t mismatch, int64_t gap,
                                                 int32_t kernel_variant = 0) {
    FarrarLinearState<T> state;
    prepare_farrar_local_linear_into<T, Ops>(state, pair, match, mismatch, gap, kernel_variant);
    return state;
}

template <class T, template <class> class Ops, class Pair>
void prepare_farrar_global_linear_into(FarrarLinearState<T> &state, const Pair &pair,
                                       int64_t match, int64_t mismatch, int64_t gap) {
    detail::prepare_linear_pair_into<BatchAlgorithm::global, T, Ops>(state, pair, match,
                                                                     mismatch, gap, 0);
}

template <class T, template <class> class Ops, class Pair>
FarrarLinearState<T> prepare_farrar_global_linear(const Pair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap) {
    FarrarLinearState<T> state;
    prepare_farrar_global_linear_into<T, Ops>(state, pair, match, mismatch, gap);
    AlignedVector<T>().swap(state.e);
    return state;
}

// Targets whose score is already known get their offsets too.
template <class T, template <class> class Ops, class Batch>
FarrarLinearBatchState<T> prepare_farrar_local_linear_batch(const Batch &batch, int64_t match,
                                                            int64_t mismatch, int64_t gap,
                                                            int32_t kernel_variant = 0) {
    return detail::prepare_linear_batch<BatchAlgorithm::local, T, Ops>(batch, match, mismatch,
                                                                       gap, kernel_variant);
}

// No E column.  The profile is laid out symbol-major whatever
// `profile_layout` and `profile_block_size` say; they are kept in the
// signature for the prepared objects' builders.
template <class T, template <class> class Ops, class Batch>
FarrarLinearBatchState<T> prepare_farrar_global_linear_batch(const Batch &batch, int64_t match,
                                                             int64_t mismatch, int64_t gap,
                                                             int profile_layout = 0,
                                                             uint64_t profile_block_size = 64,
                                                             int32_t kernel_variant = 0) {
    (void)profile_layout;
    (void)profile_block_size;
    return detail::prepare_linear_batch<BatchAlgorithm::global, T, Ops>(batch, match, mismatch,
                                                                        gap, kernel_variant);
}

QV_NAMESPACE_END
