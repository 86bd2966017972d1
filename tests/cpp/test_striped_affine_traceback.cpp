// The striped affine tracebacks on the tier's vector operations.
#include "tier_backend.hpp"
#include "striped_affine_traceback_cases.hpp"

#include <array>
#include <random>

#include "emulated_ops.hpp"

namespace {

// Calls the build's lane-bit stores from inside a function built for the tier's target, so the
// members can inline. The stored buffer gets masks m[0] to m[3] alone, and the merged buffer gets
// m[4] to m[7] combined with m[0] to m[3].
template <class T>
QV_SIMD_TARGET void tier_lane_bits(uint8_t *stored, uint8_t *merged, const uint64_t *m) {
    using V = quorvan::SimdOps<T>;
    V::store_lane_bits(stored, m[0], m[1], m[2], m[3]);
    V::merge_lane_bits(merged, m[4], m[5], m[6], m[7], m[0], m[1], m[2], m[3]);
}

template <class T>
class StripedAffineTracebackTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedAffineTracebackTier, ScoreTypes);

TYPED_TEST(StripedAffineTracebackTier, ExactScoresAndConsistentPaths) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    // The seed of 41 plus the cell width gives each score type its own cases.
    striped_affine_cases::check_all<TypeParam, quorvan::SimdOps>(41 + sizeof(TypeParam));
}

// The tier's direction-byte stores equal the plain per-lane ones on masks
// of every density, bits past the lanes set included; the bytes past the
// lanes are never touched.
TYPED_TEST(StripedAffineTracebackTier, LaneBitStoresMatchThePlainOnes) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    using T = TypeParam;
    constexpr std::size_t lanes = quorvan::SimdOps<T>::lanes;
    using Plain = emulated::Ops<T, lanes>;
    std::mt19937_64 rng(29 + sizeof(T));
    // A third of the rounds use plain random words; the other rounds AND or OR in a second word,
    // which leaves about a quarter or about three quarters of the bits set.
    for (int round = 0; round < 300; ++round) {
        uint64_t m[8];
        for (auto &word : m) {
            word = rng();
            if (round % 3 == 1) word &= rng();
            if (round % 3 == 2) word |= rng();
        }
        // All four buffers start with the same random bytes, so any byte the tier writes
        // differently from the plain store, inside the lanes or in the 16 after them, fails the
        // comparison.
        std::array<uint8_t, lanes + 16> got_stored{}, got_merged{}, want_stored{}, want_merged{};
        for (std::size_t i = 0; i < got_merged.size(); ++i)
            got_stored[i] = got_merged[i] = want_stored[i] = want_merged[i] = uint8_t(rng());
        tier_lane_bits<T>(got_stored.data(), got_merged.data(), m);
        Plain::store_lane_bits(want_stored.data(), m[0], m[1], m[2], m[3]);
        Plain::merge_lane_bits(want_merged.data(), m[4], m[5], m[6], m[7], m[0], m[1], m[2],
                               m[3]);
        ASSERT_EQ(got_stored, want_stored) << "round " << round;
        ASSERT_EQ(got_merged, want_merged) << "round " << round;
    }
}

}  // namespace
