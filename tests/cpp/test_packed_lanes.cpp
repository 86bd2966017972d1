// Lane arithmetic of the portable tier's packed words and its query profile
// layout at 8 lanes per word.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "backends/tierd.hpp"
#include "farrar/kernels/profile.hpp"

namespace {

using namespace quorvan;

// Copies the lanes into one 64-bit word in memory order, so lane 0 takes the lowest-addressed
// bytes. The static_assert rejects any array that is not exactly 8 bytes.
template <class T, std::size_t N>
uint64_t word(const std::array<T, N> &lanes) {
    static_assert(N * sizeof(T) == 8);
    uint64_t w;
    std::memcpy(&w, lanes.data(), 8);
    return w;
}

// The inverse of word: splits a 64-bit word back into its lanes in memory order.
template <class T>
std::array<T, 8 / sizeof(T)> lanes_of(uint64_t w) {
    std::array<T, 8 / sizeof(T)> out;
    std::memcpy(out.data(), &w, 8);
    return out;
}

TEST(PackedLanes, AddWrapsInsideEachLane) {
    using V = SimdOps<int8_t>;
    // 127 + 1 wraps to -128 and -128 + -1 to 127 inside their lanes, and no carry reaches the
    // neighbouring lanes.
    const auto sum = lanes_of<int8_t>(V::add(word<int8_t, 8>({127, -1, 5, 0, -128, 1, -1, 3}),
                                             word<int8_t, 8>({1, -1, -5, 0, -1, 126, 1, -3})));
    EXPECT_EQ(sum, (std::array<int8_t, 8>{-128, -2, 0, 0, 127, 127, 0, 0}));
    using W = SimdOps<int32_t>;
    EXPECT_EQ(lanes_of<int32_t>(W::add(word<int32_t, 2>({-1, 2147483647}), word<int32_t, 2>({-1, 1}))),
              (std::array<int32_t, 2>{-2, -2147483647 - 1}));
}

TEST(PackedLanes, SignedMaximumAndComparison) {
    using V = SimdOps<int8_t>;
    const uint64_t a = word<int8_t, 8>({-128, 127, -1, 0, 5, -7, 100, -100});
    const uint64_t b = word<int8_t, 8>({127, -128, 0, -1, 5, -8, -100, 100});
    EXPECT_EQ(lanes_of<int8_t>(V::max(a, b)),
              (std::array<int8_t, 8>{127, 127, 0, 0, 5, -7, 100, 100}));
    EXPECT_TRUE(V::any_greater(a, b));
    EXPECT_FALSE(V::any_greater(a, a));
    // Lanes of -1 against zero must not count as greater, which shows the lanes are compared as
    // signed: unsigned, 0xFF would exceed 0.
    EXPECT_FALSE(V::any_greater(word<int8_t, 8>({-1, -1, -1, -1, -1, -1, -1, -1}), V::zero()));
    EXPECT_TRUE(V::any_greater(word<int8_t, 8>({-1, -1, -1, -1, -1, -1, -1, 1}), V::zero()));
    // Every pair of 8-bit values against the scalar comparison, one lane at
    // a time in a different lane each.
    for (int x = -128; x < 128; ++x)
        for (int y = -128; y < 128; ++y) {
            // The lane is chosen from x + y, so every one of the 8 lanes is used. The other lanes
            // hold 0 in both words and so never count as greater.
            const std::size_t l = std::size_t(x + y + 256) % 8;
            std::array<int8_t, 8> u{}, w{};
            u[l] = int8_t(x);
            w[l] = int8_t(y);
            ASSERT_EQ(lanes_of<int8_t>(V::max(word(u), word(w)))[l], int8_t(std::max(x, y)));
            ASSERT_EQ(V::any_greater(word(u), word(w)), x > y);
        }
    using W = SimdOps<int16_t>;
    EXPECT_EQ(lanes_of<int16_t>(W::max(word<int16_t, 4>({-32768, 32767, 0, -2}),
                                       word<int16_t, 4>({32767, -32768, -1, -3}))),
              (std::array<int16_t, 4>{32767, 32767, 0, -2}));
}

TEST(PackedLanes, ShiftUpBroadcastAndHorizontalMaximum) {
    using V = SimdOps<int16_t>;
    // Each lane moves to the next higher index; the top lane drops out and lane 0 takes the given
    // value.
    EXPECT_EQ(lanes_of<int16_t>(V::shift_lanes_up(word<int16_t, 4>({1, 2, 3, 4}), 9)),
              (std::array<int16_t, 4>{9, 1, 2, 3}));
    EXPECT_EQ(lanes_of<int16_t>(V::shift_lanes_up(word<int16_t, 4>({1, 2, 3, 4}), -1)),
              (std::array<int16_t, 4>{-1, 1, 2, 3}));
    EXPECT_EQ(lanes_of<int16_t>(V::broadcast(-3)), (std::array<int16_t, 4>{-3, -3, -3, -3}));
    EXPECT_EQ(V::horizontal_max(word<int16_t, 4>({-5, -2, -9, -3})), -2);
    EXPECT_EQ(SimdOps<int8_t>::horizontal_max(SimdOps<int8_t>::broadcast(-128)), -128);
    using L = SimdOps<int64_t>;
    static_assert(L::lanes == 1);
    // With one lane, uint64_t(-5) is compared as the signed value -5, so the maximum is 3.
    EXPECT_EQ(int64_t(L::max(uint64_t(-5), 3)), 3);
    EXPECT_EQ(int64_t(L::shift_lanes_up(7, -4)), -4);
}

TEST(PackedProfile, NineSymbolsAtEightLanes) {
    const uint8_t query[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
    const uint8_t rows[2] = {0, 1};
    // Nine symbols over 8 lanes need 2 segments; position p lies in word p % 2, lane p / 2.
    const auto profile =
        build_striped_profile<int8_t, SimdOps<int8_t>::lanes>(query, 9, rows, 2, 2, -1, 2);
    // Two symbol rows, each of two words of 8 lanes.
    ASSERT_EQ(profile.size(), 2u * 2u * 8u);
    // Word 0 of row 0 holds positions 0, 2, .., 14; word 1 positions 1, .., 15.
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t l = 0; l < 8; ++l) {
            const std::size_t p = s + 2 * l;
            // Positions 9 to 15 lie past the query and hold -1, the same value as a mismatch here.
            const int8_t want = p >= 9 ? int8_t(-1) : (query[p] == 0 ? 2 : -1);
            EXPECT_EQ(profile[s * 8 + l], want) << "position " << p;
        }
}

}  // namespace
