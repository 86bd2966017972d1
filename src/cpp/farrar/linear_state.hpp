// Kernel states of the striped linear-gap kernels: the gap score, the
// closed-form answer, the striped query profile with the row of every target
// column, and the three work columns the kernel rewrites on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/config.hpp"
#include "farrar/closed_form.hpp"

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
};

// One profile shared by every target of a batch; the batch loop loads each
// target's length, known score and offsets into the embedded state in turn.
template <class T>
struct FarrarLinearBatchState : FarrarLinearState<T> {
    std::vector<std::vector<uint64_t>> target_column_offsets;
    std::vector<uint64_t> target_lengths;
    std::vector<KnownScore> target_known_scores;
};

QV_NAMESPACE_END
