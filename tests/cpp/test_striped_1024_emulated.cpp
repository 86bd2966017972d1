// The 1024-symbol form of the striped local linear kernel on emulated
// vector operations of several lane counts.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "striped_1024_cases.hpp"

namespace {

using striped_1024_cases::check_1024;

template <class T>
class Striped1024Emulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int16_t, int32_t>;
TYPED_TEST_SUITE(Striped1024Emulated, ScoreTypes);

TYPED_TEST(Striped1024Emulated, LaneCounts) {
    check_1024<TypeParam, emulated::Lanes<2>::ops>(4);
    check_1024<TypeParam, emulated::Lanes<8>::ops>(5);
    check_1024<TypeParam, emulated::Lanes<64>::ops>(6);
}

}  // namespace
