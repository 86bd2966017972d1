// Symbol maps, striped query profiles and the column-offset rule shared by
// every striped (Farrar) kernel.
//
// Striped order: lane l of segment s holds query position s + l * segments,
// so one segment of one profile row is exactly one vector.  Rows exist only
// for the symbols of the target side; a kernel reaches the row of a target
// column through its column offset, never through the symbol itself.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/config.hpp"

QV_NAMESPACE_BEGIN

inline constexpr uint16_t kNoProfileRow = 0xFFFF;
inline constexpr std::size_t kSymbolMapSize = 256;

// Lanes of score type T in one vector of `vector_bytes` bytes: 64/32/16/8
// for the 512-bit build, half and a quarter of that for the narrower ones.
template <class T, std::size_t vector_bytes = 64>
inline constexpr std::size_t lanes_per_vector = vector_bytes / sizeof(T);

// ceil(query_length / lanes).
inline uint64_t striped_segments(uint64_t query_length, std::size_t lanes) {
    return query_length / lanes + (query_length % lanes != 0);
}

// Fills all 256 entries of `symbol_map` (0xFFFF for absent ids) and returns
// the distinct ids in order of first appearance; row r is alphabet[r].
std::vector<uint8_t> build_symbol_map(const uint8_t *sequence, uint64_t length,
                                      uint16_t *symbol_map);

// The same into `alphabet` (256 entries); returns the number of rows.
uint64_t fill_symbol_map(const uint8_t *sequence, uint64_t length, uint16_t *symbol_map,
                         uint8_t *alphabet);

// The same over every target of a batch, target after target.
std::vector<uint8_t> build_batch_symbol_map(const std::vector<std::vector<uint8_t>> &targets,
                                            uint16_t *symbol_map);

namespace detail {

// One profile row: match where the striped layout holds `symbol`, mismatch
// elsewhere (padding slots included; the caller rewrites them).
template <class T>
inline void fill_profile_row(T *__restrict row, const uint8_t *__restrict keys, uint64_t count,
                             uint8_t symbol, T match, T mismatch) {
    for (uint64_t k = 0; k < count; ++k)
        row[k] = keys[k] == symbol ? match : mismatch;
}

}  // namespace detail

// Value of the padding lanes (positions at or past the query's end).  They
// hold min(mismatch, 0) rather than the mismatch score itself: padding cells
// only ever feed other padding cells, and with a contribution of at most 0
// (and a gap score of at most 0) no padding cell can rise above a real cell,
// so a positive mismatch score cannot leak a lane-count-dependent score into
// the maximum.  For mismatch <= 0 this is the mismatch score.
template <class T>
constexpr T striped_padding_score(T mismatch) {
    return mismatch < T(0) ? mismatch : T(0);
}

// rows x segments x lanes elements, element (r, s, l) at (r * segments + s)
// * lanes + l: match where position s + l * segments holds rows[r], the
// mismatch score at every other real position, `padding` past the query's
// end.  Written into `profile`, whose buffer is reused when large enough.
// The query is first laid out in striped order once, so every row is one
// pass of byte compares and selects over consecutive slots that the
// compiler vectorises (the layout's pointer is read once, and the rows
// are declared apart from it, so no store can be taken to change it); the
// padding slots, fewer than `lanes` for the usual segment count, are
// written afterwards.
template <class T, std::size_t lanes = lanes_per_vector<T>>
void fill_striped_profile_padded(AlignedVector<T> &profile, const uint8_t *query,
                                 uint64_t query_length, const uint8_t *rows, uint64_t row_count,
                                 T match, T mismatch, T padding, uint64_t segments) {
    static_assert(lanes > 0);
    constexpr const char *too_large = "cannot create std::vector larger than max_size()";
    uint64_t per_row = 0, count = 0, bytes = 0;
    if (__builtin_mul_overflow(segments, uint64_t(lanes), &per_row) ||
        __builtin_mul_overflow(row_count, per_row, &count) ||
        __builtin_mul_overflow(count, uint64_t(sizeof(T)), &bytes) ||
        bytes >= (uint64_t(1) << 63))
        throw std::length_error(too_large);
    // A query longer than the segments can hold would write outside a row.
    if (row_count != 0 && query_length > per_row)
        throw std::logic_error("striped profile segments do not cover the query");

    profile.resize(count);
    if (row_count == 0 || segments == 0) {
        std::fill(profile.begin(), profile.end(), padding);
        return;
    }
    thread_local std::vector<uint8_t> striped_layout;
    std::vector<uint8_t> &layout = striped_layout;
    layout.resize(per_row);
    uint8_t *const keys = layout.data();
    for (uint64_t s = 0; s < segments; ++s) {
        uint8_t *slot = keys + s * lanes;
        for (uint64_t l = 0, p = s; l < lanes; ++l, p += segments)
            slot[l] = p < query_length ? query[p] : uint8_t(0);
    }
    // Lanes below first_padded hold no position past the query's end.
    const uint64_t first_padded = query_length / segments;
    T *const base = profile.data();
    for (uint64_t r = 0; r < row_count; ++r)
        detail::fill_profile_row<T>(base + r * per_row, keys, per_row, rows[r], match,
                                    mismatch);
    for (uint64_t r = 0; r < row_count; ++r) {
        T *const row = base + r * per_row;
        for (uint64_t l = first_padded; l < lanes; ++l) {
            const uint64_t lane_start = l * segments;
            for (uint64_t s = query_length > lane_start ? query_length - lane_start : 0;
                 s < segments; ++s)
                row[s * lanes + l] = padding;
        }
    }
    // A very long query's layout is not kept for the thread's later calls.
    if (layout.capacity() > (std::size_t(1) << 20))
        std::vector<uint8_t>().swap(layout);
}

// The same with the padding score min(mismatch, 0) (striped_padding_score).
template <class T, std::size_t lanes = lanes_per_vector<T>>
void fill_striped_profile(AlignedVector<T> &profile, const uint8_t *query,
                          uint64_t query_length, const uint8_t *rows, uint64_t row_count,
                          T match, T mismatch, uint64_t segments) {
    fill_striped_profile_padded<T, lanes>(profile, query, query_length, rows, row_count, match,
                                          mismatch, striped_padding_score(mismatch), segments);
}

template <class T, std::size_t lanes = lanes_per_vector<T>>
AlignedVector<T> build_striped_profile(const uint8_t *query, uint64_t query_length,
                                       const uint8_t *rows, uint64_t row_count, T match,
                                       T mismatch, uint64_t segments) {
    AlignedVector<T> profile;
    fill_striped_profile<T, lanes>(profile, query, query_length, rows, row_count, match,
                                   mismatch, segments);
    return profile;
}

// Element index of the first element of the profile row of `symbol`.  Every
// symbol the kernels read has a row (the map was built over that same
// target, or over a batch containing it); anything else is a broken
// invariant and would read outside the profile.
inline uint64_t column_offset(const uint16_t *symbol_map, uint8_t symbol, uint64_t segments,
                              std::size_t lanes) {
    const uint16_t row = symbol_map[symbol];
    if (row == kNoProfileRow)
        throw std::logic_error("target symbol has no striped profile row");
    return uint64_t(row) * segments * lanes;
}

// Replaces `offsets` with the column offset of each target position.
template <class Offsets>
void assign_column_offsets(const uint8_t *target, uint64_t length, const uint16_t *symbol_map,
                           uint64_t segments, std::size_t lanes, Offsets &offsets) {
    offsets.resize(length);
    const uint64_t per_row = segments * lanes;
    for (uint64_t j = 0; j < length; ++j) {
        const uint16_t row = symbol_map[target[j]];
        if (row == kNoProfileRow)
            throw std::logic_error("target symbol has no striped profile row");
        offsets[j] = uint64_t(row) * per_row;
    }
}

// Appends the column offset of each target position, in order.
template <class Offsets>
void append_column_offsets(const uint8_t *target, uint64_t length, const uint16_t *symbol_map,
                           uint64_t segments, std::size_t lanes, Offsets &offsets) {
    offsets.reserve(offsets.size() + length);
    for (uint64_t j = 0; j < length; ++j)
        offsets.push_back(column_offset(symbol_map, target[j], segments, lanes));
}

QV_NAMESPACE_END
