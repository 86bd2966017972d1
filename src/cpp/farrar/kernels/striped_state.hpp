// What every striped kernel state holds (the sides' lengths, the symbol map,
// the striped query profile, the column offsets and the work columns) and
// the profile half of every state builder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/config.hpp"
#include "farrar/kernels/profile.hpp"

QV_NAMESPACE_BEGIN

// The fields every striped state shares, on lanes of T: query position p
// sits in slot (p % segments) x lanes + p / segments of the profile rows and
// the work columns; symbol_map gives each target symbol its profile row
// (kNoProfileRow for none) and column_offsets the start of each target
// column's row.
template <class T>
struct StripedStateFields {
    uint64_t query_len = 0;
    uint64_t target_len = 0;
    uint64_t segments = 0;
    uint16_t symbol_map[kSymbolMapSize] = {};
    std::vector<uint64_t> column_offsets;
    AlignedVector<T> profile;
    AlignedVector<T> h_prev;
    AlignedVector<T> h_cur;
    AlignedVector<T> e;
};

namespace detail {

// Back to the shared fields' default values (the symbol map aside, which
// every builder rewrites), keeping the buffers' capacity.
template <class T>
void clear_striped_fields(StripedStateFields<T> &state) {
    state.query_len = state.target_len = state.segments = 0;
    state.column_offsets.clear();
    state.profile.clear();
    state.h_prev.clear();
    state.h_cur.clear();
    state.e.clear();
}

// A state that will never run a kernel: no rows for any symbol.
template <class State>
void leave_without_profile(State &state) {
    std::fill(std::begin(state.symbol_map), std::end(state.symbol_map), kNoProfileRow);
}

template <class T, class State>
void size_work_columns(State &state, std::size_t lanes) {
    const uint64_t column = state.segments * lanes;
    state.h_prev.assign(column, T(0));
    state.h_cur.assign(column, T(0));
    state.e.assign(column, T(0));
}

// One pair, both sides non-empty, `query_len` and `target_len` set: rows
// over the target's symbols in order of first appearance.
template <class T, std::size_t lanes, class State, class Pair>
void build_pair_profile(State &state, const Pair &pair, T match, T mismatch) {
    state.segments = striped_segments(state.query_len, lanes);
    uint8_t alphabet[kSymbolMapSize];
    const uint64_t rows =
        fill_symbol_map(pair.target.data(), state.target_len, state.symbol_map, alphabet);
    fill_striped_profile<T, lanes>(state.profile, pair.query.data(), state.query_len, alphabet,
                                   rows, match, mismatch, state.segments);
    assign_column_offsets(pair.target.data(), state.target_len, state.symbol_map,
                          state.segments, lanes, state.column_offsets);
    size_work_columns<T>(state, lanes);
}

// One query (non-empty, `segments` set) and at least one target: one map
// and one profile over the symbols of all targets, and one offset list per
// target, an empty target's list included, so the lists stay one per target.
template <class T, std::size_t lanes, class State, class Batch>
void build_batch_profile(State &state, const Batch &batch, T match, T mismatch) {
    const std::vector<uint8_t> alphabet = build_batch_symbol_map(batch.targets, state.symbol_map);
    state.profile = build_striped_profile<T, lanes>(batch.query.data(), state.query_len,
                                                    alphabet.data(), alphabet.size(), match,
                                                    mismatch, state.segments);
    for (const auto &target : batch.targets) {
        state.target_column_offsets.emplace_back();
        assign_column_offsets(target.data(), target.size(), state.symbol_map, state.segments,
                              lanes, state.target_column_offsets.back());
    }
    state.query_rows.resize(state.query_len);
    for (uint64_t p = 0; p < state.query_len; ++p)
        state.query_rows[p] = state.symbol_map[batch.query[p]];
    state.batch_match = match;
    state.batch_mismatch = mismatch;
    size_work_columns<T>(state, lanes);
}

}  // namespace detail

// The striped kernel's share of a batch loop: each target that the
// one-target-per-lane road left undone (done[i] == 0) has its length, and
// where the state keeps them its closed-form answer, loaded into the batch
// state, and scores[i] = score(i, offsets, count) with its stored offset
// list (null and 0 where there is none).
template <class Batch, class Score>
void score_striped_targets(Batch &batch, const std::vector<uint8_t> &done,
                           std::vector<int64_t> &scores, Score score) {
    for (std::size_t i = 0; i < batch.target_lengths.size(); ++i) {
        if (done[i])
            continue;
        batch.target_len = batch.target_lengths[i];
        if constexpr (requires { batch.target_known_scores; }) {
            batch.known_score = batch.target_known_scores[i].score;
            batch.known = batch.target_known_scores[i].known;
        }
        const uint64_t *offsets = nullptr;
        uint64_t count = 0;
        if (i < batch.target_column_offsets.size()) {
            offsets = batch.target_column_offsets[i].data();
            count = batch.target_column_offsets[i].size();
        }
        scores[i] = score(i, offsets, count);
    }
}

QV_NAMESPACE_END
