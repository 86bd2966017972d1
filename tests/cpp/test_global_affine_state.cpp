// The boundary column of global affine scoring and the builder that caches
// it, in the layouts of 64 lanes of 8 bits and 32 lanes of 16 bits.
#define QV_SIMD_TARGET
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "channel_inputs.hpp"
#include "emulated_ops.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/global_affine_state.hpp"

namespace {

using namespace quorvan;
using channel_inputs::ids;
using channel_inputs::Pair;

// Each boundary cell is open + p * extend, so -5, -6, -7. Each `e` adds `open` again. Unused lanes
// hold the int16 minimum. This builder keeps no boundary cache.
TEST(GlobalAffineBoundary, ThreeSymbolsInSixteenBitLanes) {
    auto st = prepare_farrar_affine<int16_t, emulated::Lanes<32>::ops>(Pair{ids("ACG"), ids("A")},
                                                                      2, -1, -5, -1);
    ASSERT_EQ(st.segments, 1u);
    reset_global_affine_boundary<int16_t, emulated::Lanes<32>::ops>(st);
    ASSERT_EQ(st.h_prev.size(), 32u);
    ASSERT_EQ(st.e.size(), 32u);
    const int16_t h[] = {-5, -6, -7}, e[] = {-10, -11, -12};
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(st.h_prev[i], i < 3 ? h[i] : -32768) << i;
        EXPECT_EQ(st.e[i], i < 3 ? e[i] : -32768) << i;
    }
    EXPECT_TRUE(st.boundary_h.empty());
}

// With open -6 and extend -5, position 0 gives h = -6 and e = -6 + -6 = -12. The other 63 lanes
// are padding.
TEST(GlobalAffineBoundary, OneSymbolInEightBitLanes) {
    auto st = prepare_farrar_global_affine<int8_t, emulated::Lanes<64>::ops>(
        Pair{ids("A"), ids("AC")}, 2, -1, -6, -5);
    ASSERT_EQ(st.boundary_h.size(), 64u);
    EXPECT_EQ(st.boundary_h[0], -6);
    EXPECT_EQ(st.boundary_e[0], -12);
    for (std::size_t i = 1; i < 64; ++i) {
        EXPECT_EQ(st.boundary_h[i], -128);
        EXPECT_EQ(st.boundary_e[i], -128);
    }
}

// 100 symbols in 64 lanes take 2 segments. Lane l of segment s holds position s + 2*l, so lanes 50
// and above fall past 99. That is 14 lanes per segment, 28 in all. Each h is -1 - p and each e is
// -2 - p.
TEST(GlobalAffineBoundary, HundredSymbolsInEightBitLanes) {
    const Pair pair{std::vector<uint8_t>(100, 'A'), ids("AB")};
    auto st = prepare_farrar_global_affine<int8_t, emulated::Lanes<64>::ops>(pair, 1, -1, -1, -1);
    ASSERT_EQ(st.segments, 2u);
    ASSERT_EQ(st.boundary_h.size(), 128u);
    std::size_t padding = 0;
    for (uint64_t s = 0; s < 2; ++s)
        for (uint64_t l = 0; l < 64; ++l) {
            const uint64_t p = s + 2 * l, i = s * 64 + l;
            if (l >= 50) {
                ++padding;
                EXPECT_EQ(st.boundary_h[i], -128);
                EXPECT_EQ(st.boundary_e[i], -128);
            } else {
                EXPECT_EQ(st.boundary_h[i], int8_t(-1 - int64_t(p))) << i;
                EXPECT_EQ(st.boundary_e[i], int8_t(-2 - int64_t(p))) << i;
            }
        }
    EXPECT_EQ(padding, 28u);
    EXPECT_EQ(st.boundary_h[1 * 64 + 49], -100);  // position 99
}

// With all scores 0 every boundary value is 0. Full segments of 64 and 128 symbols leave no lane
// for the -128 padding.
TEST(GlobalAffineBoundary, FullSegmentsHoldNoPaddingValue) {
    for (std::size_t n : {64, 128}) {
        auto st = prepare_farrar_global_affine<int8_t, emulated::Lanes<64>::ops>(
            Pair{std::vector<uint8_t>(n, 'A'), ids("A")}, 0, 0, 0, 0);
        EXPECT_EQ(std::count(st.boundary_h.begin(), st.boundary_h.end(), int8_t(-128)), 0);
        EXPECT_EQ(std::count(st.boundary_e.begin(), st.boundary_e.end(), int8_t(-128)), 0);
    }
}

// Positive gaps keep their sign: h = 3 + 2p and e = h + 3. 20 symbols take 2 segments of 16 lanes,
// and positions 20..31 are padding.
TEST(GlobalAffineBoundary, PositiveGapScoresAsGiven) {
    auto st = prepare_farrar_global_affine<int32_t, emulated::Lanes<16>::ops>(
        Pair{ids("ACGTACGTACGTACGTACGT"), ids("A")}, 2, -1, 3, 2);
    ASSERT_EQ(st.segments, 2u);
    for (uint64_t s = 0; s < 2; ++s)
        for (uint64_t l = 0; l < 16; ++l) {
            const uint64_t p = s + 2 * l, i = s * 16 + l;
            EXPECT_EQ(st.boundary_h[i], p < 20 ? int32_t(3 + 2 * p) : INT32_MIN);
            EXPECT_EQ(st.boundary_e[i], p < 20 ? int32_t(6 + 2 * p) : INT32_MIN);
        }
}

// Any empty side gives zero segments. Resetting then leaves both columns empty.
TEST(GlobalAffineBoundary, EmptySidesBuildNoColumns) {
    using Ops = emulated::Lanes<8>::ops<int16_t>;
    for (const Pair &pair : {Pair{{}, ids("AB")}, Pair{ids("AB"), {}}, Pair{{}, {}}}) {
        auto st = prepare_farrar_global_affine<int16_t, emulated::Lanes<8>::ops>(pair, 2, -1,
                                                                                -3, -1);
        EXPECT_EQ(st.segments, 0u);
        EXPECT_TRUE(st.boundary_h.empty());
        EXPECT_TRUE(st.boundary_e.empty());
        reset_global_affine_boundary<int16_t, emulated::Lanes<8>::ops>(st);
        EXPECT_TRUE(st.h_prev.empty());
        EXPECT_TRUE(st.e.empty());
    }
    static_assert(Ops::lanes == 8);
}

// Computed (no cache) and copied (cache) columns are the same, before and
// after kernel runs, and a run never changes the cache.
TEST(GlobalAffineBoundary, CachedAndComputedColumnsAgree) {
    using L = emulated::Lanes<16>;
    // 19 query symbols in 16 lanes make 2 segments.
    const Pair pair{ids("ACGTTGCAACGTTGCAACG"), ids("ACGTACGTTTGCA")};
    auto plain = prepare_farrar_affine<int16_t, L::ops>(pair, 2, -1, -4, -1);
    auto cached = prepare_farrar_global_affine<int16_t, L::ops>(pair, 2, -1, -4, -1);
    reset_global_affine_boundary<int16_t, L::ops>(plain);
    reset_global_affine_boundary<int16_t, L::ops>(cached);
    EXPECT_EQ(plain.h_prev, cached.h_prev);
    EXPECT_EQ(plain.e, cached.e);
    // Copies taken before the kernel runs show afterwards that no run wrote to the cache.
    const auto boundary_h = cached.boundary_h, boundary_e = cached.boundary_e;
    // The same state run twice, and the uncached state, give one score.
    const int64_t first = farrar_global_affine_kernel<int16_t, L::ops>(cached);
    EXPECT_EQ((farrar_global_affine_kernel<int16_t, L::ops>(plain)), first);
    EXPECT_EQ((farrar_global_affine_kernel<int16_t, L::ops>(cached)), first);
    EXPECT_EQ(cached.boundary_h, boundary_h);
    EXPECT_EQ(cached.boundary_e, boundary_e);
    // A reset after a run, and two in a row, give the same columns.
    reset_global_affine_boundary<int16_t, L::ops>(cached);
    reset_global_affine_boundary<int16_t, L::ops>(plain);
    reset_global_affine_boundary<int16_t, L::ops>(plain);
    EXPECT_EQ(plain.h_prev, cached.h_prev);
    EXPECT_EQ(plain.e, cached.e);
    EXPECT_EQ(plain.h_prev, boundary_h);
    // A cache of the wrong shape is not trusted: both columns are computed
    // and the cache is left alone.
    cached.boundary_e.pop_back();
    // Filling `h_prev` with 7 makes a skipped reset visible. After the reset it must equal the
    // computed column, while the shortened cache keeps its size.
    std::fill(cached.h_prev.begin(), cached.h_prev.end(), int16_t(7));
    reset_global_affine_boundary<int16_t, L::ops>(cached);
    EXPECT_EQ(cached.h_prev, boundary_h);
    EXPECT_EQ(cached.boundary_e.size(), boundary_e.size() - 1);
}

}  // namespace
