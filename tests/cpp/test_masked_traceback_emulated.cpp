// The masked striped local traceback on emulated vector operations of 2 to
// 64 lanes, so lane-count mistakes reproduce on any machine.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "masked_traceback_cases.hpp"

namespace {

template <class T>
class MaskedTracebackEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(MaskedTracebackEmulated, ScoreTypes);

TYPED_TEST(MaskedTracebackEmulated, TracesTheFullMatrixAlignmentAtManyLaneCounts) {
    using T = TypeParam;
    masked_cases::check_all<T, emulated::Lanes<2>::ops>(1);
    masked_cases::check_all<T, emulated::Lanes<3>::ops>(2);
    masked_cases::check_all<T, emulated::Lanes<5>::ops>(3);
    masked_cases::check_all<T, emulated::Lanes<8>::ops>(4);
    masked_cases::check_all<T, emulated::Lanes<16>::ops>(5);
    masked_cases::check_all<T, emulated::Lanes<32>::ops>(6);
    masked_cases::check_all<T, emulated::Lanes<64>::ops>(7);
}

}  // namespace
