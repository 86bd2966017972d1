// Builders of the striped affine kernel states, for one pair and a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "backends/tiera.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "channel_inputs.hpp"

namespace {

using namespace quorvan;

using channel_inputs::Batch;
using channel_inputs::ids;
using channel_inputs::Pair;


// Asserts that a state built no striped profile: zero segments, every symbol mapped to
// kNoProfileRow, and every column and boundary buffer empty.
template <class T>
void expect_no_profile(const FarrarAffineState<T> &st) {
    EXPECT_EQ(st.segments, 0u);
    EXPECT_TRUE(std::all_of(std::begin(st.symbol_map), std::end(st.symbol_map),
                            [](uint16_t r) { return r == kNoProfileRow; }));
    EXPECT_TRUE(st.column_offsets.empty());
    EXPECT_TRUE(st.profile.empty());
    EXPECT_TRUE(st.h_prev.empty());
    EXPECT_TRUE(st.h_cur.empty());
    EXPECT_TRUE(st.e.empty());
    EXPECT_TRUE(st.boundary_h.empty());
    EXPECT_TRUE(st.boundary_e.empty());
}

// An empty query, an empty target or both gives no profile. The gap scores and both lengths are
// still recorded.
TEST(AffineState, EmptySideBuildsNothingButKeepsScalars) {
    for (const Pair &pair : {Pair{{}, ids("ACG")}, Pair{ids("ACG"), {}}, Pair{{}, {}}}) {
        const auto st = prepare_farrar_affine<int16_t, SimdOps>(pair, 2, -1, -5, -2);
        expect_no_profile(st);
        EXPECT_EQ(st.gap_open, -5);
        EXPECT_EQ(st.gap_extend, -2);
        EXPECT_EQ(st.query_len, pair.query.size());
        EXPECT_EQ(st.target_len, pair.target.size());
    }
}

// The expected sizes imply 64 int8_t lanes, so 100 symbols need 2 segments (2 x 64 = 128). The
// profile then holds 2 rows (A, B) x 2 segments x 64 lanes.
TEST(AffineState, OneHundredSymbolsInEightBitLanes) {
    const Pair pair{std::vector<uint8_t>(100, 'A'), ids("ABBA")};
    // Every sign of the gap scores builds the same state; nothing is settled
    // in advance even when no score is positive.
    for (int64_t open : {-3, 0, 4}) {
        const auto st = prepare_farrar_affine<int8_t, SimdOps>(pair, -1, -2, open, -1);
        EXPECT_EQ(st.gap_open, int8_t(open));
        EXPECT_EQ(st.segments, 2u);
        EXPECT_EQ(st.profile.size(), 2u * 2 * 64);
        // Each working column holds segments x lanes = 128 entries, all starting at zero.
        for (const auto *col : {&st.h_prev, &st.h_cur, &st.e}) {
            EXPECT_EQ(col->size(), 128u);
            EXPECT_TRUE(std::all_of(col->begin(), col->end(), [](int8_t v) { return v == 0; }));
        }
        EXPECT_TRUE(st.boundary_h.empty());
        EXPECT_TRUE(st.boundary_e.empty());
        // Each target column's offset is its symbol's row times 128, the size of one row. For
        // "ABBA" that is A at 0, B at 128, B at 128, A at 0.
        EXPECT_EQ(st.column_offsets, (std::vector<uint64_t>{0, 128, 128, 0}));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(st.profile.data()) % 64, 0u);
    }
}

// 16 int32_t lanes give 2 segments for 17 symbols. In the striped layout, entry s * 16 + l holds
// query position s + 2l, and positions 17 to 31 are padding filled with the mismatch score -2. For
// example, s = 1, l = 8 is position 17, which is padding.
TEST(AffineState, PaddingLanesOfSeventeenSymbolsInThirtyTwoBitLanes) {
    const Pair pair{ids("ACGTACGTACGTACGTA"), ids("A")};
    const auto st = prepare_farrar_affine<int32_t, SimdOps>(pair, 3, -2, -4, -1);
    ASSERT_EQ(st.segments, 2u);
    ASSERT_EQ(st.profile.size(), 32u);
    EXPECT_EQ(st.e.size(), 32u);
    for (uint64_t s = 0; s < 2; ++s)
        for (uint64_t l = 0; l < 16; ++l) {
            const uint64_t p = s + l * 2;
            const int32_t want = p >= 17 ? -2 : (pair.query[p] == 'A' ? 3 : -2);
            EXPECT_EQ(st.profile[s * 16 + l], want) << "position " << p;
        }
}

// An empty query still records every target length, including the empty target, but builds no
// per-target offsets and no profile.
TEST(AffineState, BatchWithEmptyQuery) {
    const Batch batch{{}, {ids("AC"), ids("G"), ids("")}};
    const auto st = prepare_farrar_local_affine_batch<int64_t, SimdOps>(batch, 2, -1, -3, -1);
    EXPECT_EQ(st.target_lengths, (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_TRUE(st.target_column_offsets.empty());
    expect_no_profile(st);
    EXPECT_EQ(st.target_len, 0u);
}

// The rows follow the order in which symbols first appear in the targets ("CA" then "AB" gives C,
// A, B). One 3-row profile of 8 int64_t lanes is shared by all targets. Offsets are kept per
// target, the empty target has none, and the single-pair column_offsets stays unused.
TEST(AffineState, BatchSharesOneProfileOverAllTargets) {
    const Batch batch{ids("ABCA"), {ids("CA"), ids(""), ids("AB")}};
    const auto st = prepare_farrar_local_affine_batch<int64_t, SimdOps>(batch, 2, -1, -3, -1);
    EXPECT_EQ(st.segments, 1u);
    EXPECT_EQ(st.symbol_map['C'], 0);
    EXPECT_EQ(st.symbol_map['A'], 1);
    EXPECT_EQ(st.symbol_map['B'], 2);
    EXPECT_EQ(st.profile.size(), 3u * 8);
    EXPECT_EQ(st.target_lengths, (std::vector<uint64_t>{2, 0, 2}));
    ASSERT_EQ(st.target_column_offsets.size(), 3u);
    EXPECT_EQ(st.target_column_offsets[0], (std::vector<uint64_t>{0, 8}));
    EXPECT_TRUE(st.target_column_offsets[1].empty());
    EXPECT_EQ(st.target_column_offsets[2], (std::vector<uint64_t>{8, 16}));
    EXPECT_TRUE(st.column_offsets.empty());
    EXPECT_EQ(st.h_prev.size(), 8u);
    EXPECT_TRUE(st.boundary_h.empty());
}

}  // namespace
