// The striped local affine kernel on emulated vector operations of 1 to 64
// lanes, so lane-count mistakes reproduce on any machine.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "striped_affine_cases.hpp"

namespace {

template <class T>
class StripedAffineEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedAffineEmulated, ScoreTypes);

TYPED_TEST(StripedAffineEmulated, AgreesWithScalarGotohAtManyLaneCounts) {
    using T = TypeParam;
    striped_affine_cases::check_all<T, emulated::Lanes<1>::ops>(1);
    striped_affine_cases::check_all<T, emulated::Lanes<2>::ops>(2);
    striped_affine_cases::check_all<T, emulated::Lanes<3>::ops>(3);
    striped_affine_cases::check_all<T, emulated::Lanes<5>::ops>(4);
    striped_affine_cases::check_all<T, emulated::Lanes<16>::ops>(5);
    striped_affine_cases::check_all<T, emulated::Lanes<64>::ops>(6);
}

}  // namespace
