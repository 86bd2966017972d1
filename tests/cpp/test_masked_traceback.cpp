// The masked striped local traceback on the tier's vector operations, and
// the lane-mask comparisons it is built on.
#include "tier_backend.hpp"
#include "masked_traceback_cases.hpp"

namespace {

using namespace quorvan;

template <class T>
class MaskedTracebackTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(MaskedTracebackTier, ScoreTypes);

TYPED_TEST(MaskedTracebackTier, TracesTheFullMatrixAlignment) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    masked_cases::check_all<TypeParam, SimdOps>(29 + sizeof(TypeParam));
}

// Lane l of the comparison masks is bit l, only `lanes` bits are used, and
// the extremes of T compare as signed values.
template <class T>
QV_SIMD_TARGET void check_masks() {
    using V = SimdOps<T>;
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    alignas(64) T a[V::lanes], b[V::lanes];
    uint64_t want_gt = 0, want_eq = 0;
    for (std::size_t l = 0; l < V::lanes; ++l) {
        const T pick[] = {lo, T(-1), T(0), T(1), hi};
        a[l] = pick[l % 5];
        b[l] = pick[(l * 3 + 1) % 5];
        want_gt |= uint64_t(a[l] > b[l]) << l;
        want_eq |= uint64_t(a[l] == b[l]) << l;
    }
    b[V::lanes - 1] = a[V::lanes - 1];
    want_gt &= ~(uint64_t(1) << (V::lanes - 1));
    want_eq |= uint64_t(1) << (V::lanes - 1);
    EXPECT_EQ(V::greater_mask(V::load(a), V::load(b)), want_gt);
    EXPECT_EQ(V::equal_mask(V::load(a), V::load(b)), want_eq);
    const uint64_t all = V::lanes == 64 ? ~uint64_t(0) : (uint64_t(1) << V::lanes) - 1;
    EXPECT_EQ(V::equal_mask(V::load(a), V::load(a)), all);
    EXPECT_EQ(V::greater_mask(V::broadcast(hi), V::broadcast(lo)), all);
    EXPECT_EQ(V::greater_mask(V::broadcast(lo), V::broadcast(hi)), 0u);
}

TYPED_TEST(MaskedTracebackTier, LaneMaskComparisons) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    check_masks<TypeParam>();
}

TEST(MaskedTraceback, LaneMaskMarksRealPositions) {
    // 5 positions in 3 segments of 2 lanes: lane 1 holds 3, 4 and padding.
    EXPECT_EQ(lane_mask(5, 3, 2), (std::vector<uint64_t>{3, 3, 1}));
    EXPECT_EQ(lane_mask(64, 1, 64), (std::vector<uint64_t>{~uint64_t(0)}));
}

TEST(MaskedTraceback, PlaneSizesAreCheckedBeforeAllocating) {
    EXPECT_THROW(TracebackPlanes(uint64_t(1) << 40, uint64_t(1) << 30), std::bad_alloc);
    EXPECT_THROW(TracebackPlanes(uint64_t(1) << 62, 1), std::bad_alloc);
    TracebackPlanes none(0, 4);
    EXPECT_EQ(none.step, 4u);
    EXPECT_TRUE(none.plane0.empty() && none.plane1.empty());
}

}  // namespace
