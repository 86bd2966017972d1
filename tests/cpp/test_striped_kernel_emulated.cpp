// The striped local linear kernel on emulated vector operations of 2 to 64
// lanes, so lane-count mistakes reproduce on any machine.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "striped_kernel_cases.hpp"

namespace {

template <class T>
class StripedKernelEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedKernelEmulated, ScoreTypes);

TYPED_TEST(StripedKernelEmulated, AgreesWithScalarDynamicProgramAtManyLaneCounts) {
    using T = TypeParam;
    striped_cases::check_all<T, emulated::Lanes<2>::ops>(1);
    striped_cases::check_all<T, emulated::Lanes<3>::ops>(2);
    striped_cases::check_all<T, emulated::Lanes<5>::ops>(3);
    striped_cases::check_all<T, emulated::Lanes<16>::ops>(4);
    striped_cases::check_all<T, emulated::Lanes<64>::ops>(5);
}

}  // namespace
