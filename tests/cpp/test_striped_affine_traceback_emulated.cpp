// The striped affine tracebacks on emulated vector operations of 1 to 64
// lanes, so lane-count mistakes reproduce on any machine; at one lane the
// traced alignment is exactly the full-matrix one.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "striped_affine_traceback_cases.hpp"

namespace {

template <class T>
class StripedAffineTracebackEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedAffineTracebackEmulated, ScoreTypes);

TYPED_TEST(StripedAffineTracebackEmulated, ExactAtManyLaneCounts) {
    using T = TypeParam;
    striped_affine_cases::check_all<T, emulated::Lanes<1>::ops>(1);
    striped_affine_cases::check_all<T, emulated::Lanes<2>::ops>(2);
    striped_affine_cases::check_all<T, emulated::Lanes<3>::ops>(3);
    striped_affine_cases::check_all<T, emulated::Lanes<5>::ops>(4);
    striped_affine_cases::check_all<T, emulated::Lanes<8>::ops>(5);
    striped_affine_cases::check_all<T, emulated::Lanes<16>::ops>(6);
    striped_affine_cases::check_all<T, emulated::Lanes<32>::ops>(7);
    striped_affine_cases::check_all<T, emulated::Lanes<64>::ops>(8);
}

TEST(StripedAffineTraceback, DirectionMatrixSizeIsChecked) {
    striped_affine_cases::check_direction_size();
}

}  // namespace
