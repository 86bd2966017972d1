// The striped affine tracebacks on the tier's vector operations.
#include "tier_backend.hpp"
#include "striped_affine_traceback_cases.hpp"

namespace {

template <class T>
class StripedAffineTracebackTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedAffineTracebackTier, ScoreTypes);

TYPED_TEST(StripedAffineTracebackTier, ExactScoresAndConsistentPaths) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    striped_affine_cases::check_all<TypeParam, quorvan::SimdOps>(41 + sizeof(TypeParam));
}

}  // namespace
