/*
 * Tests the helpers that map target symbols to profile rows and lay out the striped query profile
 * that the kernels read. The symbol map gives each distinct byte of the target sequences a row in
 * order of first appearance and marks every other byte kNoProfileRow. The profile holds, for each
 * row symbol, segments × lanes scores; query position p sits at segment s and lane l with p = s +
 * l × segments, and slots past the query hold a padding score. Column offsets turn a target symbol
 * into the start of its row. The layout is checked against a per-position definition at many lane
 * counts, on empty inputs and at size limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "farrar/kernels/profile.hpp"

using namespace quorvan;

namespace {

using Bytes = std::vector<uint8_t>;

// Element (row, segment, lane) as the kernels address it.
template <class T, size_t lanes>
T at(const AlignedVector<T> &profile, uint64_t segments, uint64_t r, uint64_t s, uint64_t l) {
    // Rows come one after another, each spanning segments × lanes elements; within a row the
    // segments are in order and the lanes of a segment are adjacent.
    return profile[(r * segments + s) * lanes + l];
}

// Symbol 65 appears twice but gets only one row, so the returned row list has three entries.
TEST(SymbolMap, RowsInOrderOfFirstAppearance) {
    uint16_t map[256];
    const Bytes seq = {65, 66, 65, 67};
    EXPECT_EQ(build_symbol_map(seq.data(), seq.size(), map), (Bytes{65, 66, 67}));
    for (int c = 0; c < 256; ++c) {
        const uint16_t want = c == 65 ? 0 : c == 66 ? 1 : c == 67 ? 2 : kNoProfileRow;
        EXPECT_EQ(map[c], want) << c;
    }
}

// The empty middle target adds no rows, so the rows come from the first and third targets: 67, 65,
// 66.
TEST(SymbolMap, BatchMapWalksTargetsInOrder) {
    uint16_t map[256];
    const std::vector<Bytes> targets = {{67, 65}, {}, {65, 66}};
    EXPECT_EQ(build_batch_symbol_map(targets, map), (Bytes{67, 65, 66}));
    EXPECT_EQ(map[67], 0);
    EXPECT_EQ(map[65], 1);
    EXPECT_EQ(map[66], 2);
    EXPECT_EQ(map[0], kNoProfileRow);
}

// A null pointer with length 0 is accepted, and the whole 256-entry map is rewritten to
// kNoProfileRow, stray entry 7 included.
TEST(SymbolMap, EmptySequenceMapsNothing) {
    uint16_t map[256];
    map[7] = 3;  // overwritten whole, whatever it held
    EXPECT_TRUE(build_symbol_map(nullptr, 0, map).empty());
    for (uint16_t entry : map)
        EXPECT_EQ(entry, kNoProfileRow);
    EXPECT_TRUE(build_batch_symbol_map({}, map).empty());
}

// Each query byte equals its position, and the rows are the query itself, so row r matches only
// position r.
TEST(StripedProfile, NineSymbolsAtEightLanes) {
    // 64-bit lanes: slots (0, l) are positions 0, 2, ..., 14 and slots
    // (1, l) are 1, 3, ..., 15; positions 9 to 15 are padding.
    constexpr size_t lanes = lanes_per_vector<int64_t>;
    static_assert(lanes == 8);
    const Bytes query = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Nine symbols over 8 lanes need ceil(9 / 8) = 2 segments.
    const uint64_t segments = striped_segments(query.size(), lanes);
    ASSERT_EQ(segments, 2u);
    const auto profile = build_striped_profile<int64_t>(query.data(), query.size(), query.data(),
                                                        query.size(), 5, -3, segments);
    ASSERT_EQ(profile.size(), 9u * 2 * 8);
    for (uint64_t r = 0; r < 9; ++r)
        for (uint64_t s = 0; s < 2; ++s)
            for (uint64_t l = 0; l < lanes; ++l) {
                // With 2 segments, slot (s, l) is position s + 2l; for example, slot (1, 4) is
                // position 9, which is padding.
                const uint64_t p = s + 2 * l;
                const int64_t want = p == r ? 5 : -3;  // padding holds the (negative) mismatch
                EXPECT_EQ((at<int64_t, lanes>(profile, segments, r, s, l)), want) << r << s << l;
            }
}

// For 8-bit cells, 100 positions over 64 lanes give 2 segments, so slot (s, l) is position s + 2l;
// every lane from 50 up lies at position 100 or more, which is padding.
TEST(StripedProfile, HundredSymbolsAtSixtyFourLanes) {
    constexpr size_t lanes = lanes_per_vector<int8_t>;
    static_assert(lanes == 64);
    Bytes query(100);
    for (size_t p = 0; p < query.size(); ++p)
        query[p] = uint8_t(p % 3);
    // The query holds only 0, 1 and 2, so row symbol 9 never matches and its whole row is
    // mismatch.
    const Bytes rows = {2, 0, 9};
    const uint64_t segments = striped_segments(query.size(), lanes);
    ASSERT_EQ(segments, 2u);
    const auto profile = build_striped_profile<int8_t>(query.data(), query.size(), rows.data(),
                                                       rows.size(), 4, -2, segments);
    ASSERT_EQ(profile.size(), 3u * 2 * 64);
    for (uint64_t r = 0; r < rows.size(); ++r)
        for (uint64_t s = 0; s < 2; ++s)
            for (uint64_t l = 0; l < lanes; ++l) {
                const uint64_t p = s + 2 * l;
                const int8_t got = at<int8_t, lanes>(profile, segments, r, s, l);
                if (l >= 50)
                    EXPECT_EQ(got, -2) << "padding lane " << l;
                else
                    EXPECT_EQ(got, query[p] == rows[r] ? 4 : -2) << r << s << l;
            }
}

// With one segment, row 65 reads 2, -1, 2 for query positions 0 to 2 and -1 in lanes 3 to 7; row
// 66 matches only position 1.
TEST(StripedProfile, RowsAndColumnOffsetsOfATarget) {
    // Target 65 66 66, query 65 66 65, 8 lanes and one segment.
    uint16_t map[256];
    const Bytes target = {65, 66, 66}, query = {65, 66, 65};
    const Bytes rows = build_symbol_map(target.data(), target.size(), map);
    const auto profile = build_striped_profile<int64_t>(query.data(), query.size(), rows.data(),
                                                        rows.size(), 2, -1, 1);
    const std::vector<int64_t> want = {2, -1, 2, -1, -1, -1, -1, -1,
                                       -1, 2, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(std::vector<int64_t>(profile.begin(), profile.end()), want);
    std::vector<uint64_t> offsets;
    // Each offset is the row of the symbol times segments × lanes, here times 1 × 8: 65 is row 0,
    // giving 0, and both 66s are row 1, giving 8.
    append_column_offsets(target.data(), target.size(), map, 1, 8, offsets);
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 8, 8}));
}

// For 8-bit cells there are 64 lanes and one segment, so row 1 fills elements 0 to 63 and row 2
// starts at 64, where query symbol 1 against row 2 scores the mismatch of 1.
TEST(StripedProfile, PaddingNeverScoresAboveZero) {
    // A positive mismatch score stays at real positions only; padding lanes
    // hold 0 so they can never lift a local score.
    const Bytes query = {1}, rows = {1, 2};
    const auto profile = build_striped_profile<int8_t>(query.data(), 1, rows.data(), 2, 3, 1, 1);
    EXPECT_EQ(profile[0], 3);
    EXPECT_EQ(profile[64], 1);
    for (size_t l = 1; l < 64; ++l) {
        EXPECT_EQ(profile[l], 0);
        EXPECT_EQ(profile[64 + l], 0);
    }
}

// With match equal to mismatch, every element, padding slots included, holds that one value.
TEST(StripedProfile, EqualScoresGiveOneValue) {
    const Bytes query = {1, 2, 3, 1, 2}, rows = {1, 5};
    const auto profile = build_striped_profile<int16_t>(query.data(), query.size(), rows.data(),
                                                        rows.size(), -4, -4, 1);
    for (int16_t v : profile)
        EXPECT_EQ(v, -4);
}

// The layout at every lane count the builds use (512-, 256- and 128-bit
// vectors, and the odd counts of an emulated ops type), on random queries.
template <class T, size_t lanes>
void check_layout(std::mt19937_64 &rng) {
    // The lengths cover a single symbol, a segment one short of full, exactly full, one over, and
    // a third segment. lanes - 1 is 0 when lanes is 1, and that empty query is skipped.
    for (size_t n : {size_t(1), lanes - 1, lanes, lanes + 1, 2 * lanes + 3}) {
        if (n == 0)
            continue;
        Bytes query(n), rows = {0, 1, 2, 3};
        for (auto &c : query)
            c = uint8_t(rng() % 3);
        // For example, 8 lanes and n = 19 give 3 segments, so slot (2, 6) is position 20, which is
        // padding.
        const uint64_t segments = striped_segments(n, lanes);
        const auto profile = build_striped_profile<T, lanes>(query.data(), n, rows.data(),
                                                             rows.size(), T(7), T(-5), segments);
        ASSERT_EQ(profile.size(), rows.size() * segments * lanes);
        for (uint64_t r = 0; r < rows.size(); ++r)
            for (uint64_t s = 0; s < segments; ++s)
                for (uint64_t l = 0; l < lanes; ++l) {
                    const uint64_t p = s + l * segments;
                    // Query bytes are 0 to 2, so row 3 is all mismatch; padding here equals the
                    // negative mismatch.
                    const T want = p < n && query[p] == rows[r] ? T(7) : T(-5);
                    ASSERT_EQ((at<T, lanes>(profile, segments, r, s, l)), want)
                        << "lanes " << lanes << " n " << n;
                }
    }
}

TEST(StripedProfile, LayoutAtEveryLaneCount) {
    std::mt19937_64 rng(7);
    check_layout<int8_t, lanes_per_vector<int8_t>>(rng);
    check_layout<int16_t, lanes_per_vector<int16_t>>(rng);
    check_layout<int32_t, lanes_per_vector<int32_t>>(rng);
    check_layout<int64_t, lanes_per_vector<int64_t>>(rng);
    check_layout<int8_t, lanes_per_vector<int8_t, 32>>(rng);
    check_layout<int16_t, lanes_per_vector<int16_t, 16>>(rng);
    check_layout<int64_t, lanes_per_vector<int64_t, 16>>(rng);
    // Three lanes is an odd count that no 128-, 256- or 512-bit vector has.
    check_layout<int32_t, 3>(rng);
}

// No rows gives an empty profile; so does an empty query with zero segments.
TEST(StripedProfile, EmptyShapes) {
    const Bytes query = {1};
    EXPECT_TRUE((build_striped_profile<int8_t>(query.data(), 1, nullptr, 0, 1, -1, 1).empty()));
    EXPECT_TRUE((build_striped_profile<int8_t>(nullptr, 0, query.data(), 1, 1, -1, 0).empty()));
}

// 2 rows × 2^57 segments × 8 lanes × 8 bytes is 2^65 bytes, more than 64 bits can address.
// UINT64_MAX / 8 segments × 64 lanes overflows the element count itself. Both throw length_error.
TEST(StripedProfile, RefusesProfilesTooLargeForAVector) {
    const Bytes rows = {1, 2};
    EXPECT_THROW(
        (build_striped_profile<int64_t>(rows.data(), 2, rows.data(), 2, 1, -1, uint64_t(1) << 57)),
        std::length_error);
    EXPECT_THROW(
        (build_striped_profile<int8_t>(rows.data(), 2, rows.data(), 2, 1, -1, UINT64_MAX / 8)),
        std::length_error);
}

TEST(StripedProfile, ColumnOffsetOfAnUnmappedSymbolIsRefused) {
    uint16_t map[256];
    const Bytes target = {3};
    build_symbol_map(target.data(), 1, map);
    // Symbol 3 is row 0, so its offset is 0 whatever the segment and lane counts; symbol 4 has no
    // row and throws logic_error.
    EXPECT_EQ(column_offset(map, 3, 4, 16), 0u);
    EXPECT_THROW(column_offset(map, 4, 4, 16), std::logic_error);
}

}  // namespace

// The profile element the layout defines, one position at a time.
template <class T>
T plain_profile_element(const Bytes &query, uint64_t segments, uint8_t symbol, uint64_t s,
                        uint64_t l, T match, T mismatch, T padding) {
    // Unlike the builder tests above, the padding value is given explicitly, so a padding that
    // differs from the mismatch can be checked.
    const uint64_t p = s + l * segments;
    if (p >= query.size())
        return padding;
    return query[p] == symbol ? match : mismatch;
}

template <class T, size_t lanes>
void expect_plain_profile(std::mt19937 &rng, uint64_t length, uint64_t extra_segments, T match,
                          T mismatch, T padding) {
    Bytes query(length);
    // Symbol 0 and 255 included: every byte value is a symbol.
    std::uniform_int_distribution<int> pick(0, 3);
    // Byte values 0 and 255 take part, so no byte value is set aside as a marker.
    const uint8_t symbols[4] = {0, 7, 200, 255};
    for (auto &c : query)
        c = symbols[pick(rng)];
    // Row symbol 13 never occurs in the query, so its row holds only mismatch and padding.
    const Bytes rows = {255, 0, 7, 200, 13};
    // Extra segments widen the stride of p = s + l × segments and leave more padding slots at the
    // end of each row.
    const uint64_t segments = striped_segments(length, lanes) + extra_segments;
    AlignedVector<T> profile;
    fill_striped_profile_padded<T, lanes>(profile, query.data(), length, rows.data(),
                                          rows.size(), match, mismatch, padding, segments);
    ASSERT_EQ(profile.size(), rows.size() * segments * lanes);
    for (uint64_t r = 0; r < rows.size(); ++r)
        for (uint64_t s = 0; s < segments; ++s)
            for (uint64_t l = 0; l < lanes; ++l)
                ASSERT_EQ((at<T, lanes>(profile, segments, r, s, l)),
                          plain_profile_element<T>(query, segments, rows[r], s, l, match,
                                                   mismatch, padding))
                    << "length " << length << " segments " << segments << " row " << r
                    << " slot " << s << "," << l;
}

// The lengths sit on both sides of multiples of 16, 64, 128 and 1024, and the extra segments 0, 1
// and 3 move every position. The unsigned 8-bit cases and the positive mismatch with padding 0
// check that the padding is taken as given.
TEST(StripedProfile, EveryLayoutMatchesThePlainDefinition) {
    std::mt19937 rng(38);
    for (uint64_t length : {1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 1024, 1025}) {
        for (uint64_t extra : {0, 1, 3}) {
            expect_plain_profile<int8_t, 64>(rng, length, extra, 4, -2, -2);
            expect_plain_profile<int8_t, 16>(rng, length, extra, 4, 3, 0);
            expect_plain_profile<int16_t, 32>(rng, length, extra, 300, -7, -7);
            expect_plain_profile<int16_t, 8>(rng, length, extra, 1, -1, -1);
            expect_plain_profile<int64_t, 8>(rng, length, extra, 9, -1, -1);
            expect_plain_profile<uint8_t, 64>(rng, length, extra, 7, 0, 3);
            expect_plain_profile<uint8_t, 32>(rng, length, extra, 250, 1, 1);
        }
    }
}
