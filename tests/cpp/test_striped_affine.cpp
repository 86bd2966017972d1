// The striped local affine kernel on the tier's vector operations.
#include "tier_backend.hpp"
#include "striped_affine_cases.hpp"

namespace {

using namespace quorvan;

template <class T>
class StripedAffineTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedAffineTier, ScoreTypes);

TYPED_TEST(StripedAffineTier, AgreesWithScalarGotoh) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    striped_affine_cases::check_all<TypeParam, SimdOps>(29 + sizeof(TypeParam));
}

}  // namespace
