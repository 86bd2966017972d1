// The profile half of every striped state builder, shared by the linear and
// affine states (which name these fields alike): the symbol map, the
// striped query profile, the column offsets and the zeroed work columns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/config.hpp"
#include "farrar/profile.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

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

QV_NAMESPACE_END
