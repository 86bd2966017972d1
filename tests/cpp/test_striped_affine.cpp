// The striped local affine kernel on the build's 512-bit vector operations.
#include "backends/tiera.hpp"
#include "core/cpu_features.hpp"
#include "striped_affine_cases.hpp"

namespace {

using namespace quorvan;

template <class T>
class StripedAffineTiera : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedAffineTiera, ScoreTypes);

TYPED_TEST(StripedAffineTiera, AgreesWithScalarGotoh) {
    const uint32_t need = BackendTraits::required_features;
    if ((processor_feature_word() & need) != need)
        GTEST_SKIP() << "processor lacks AVX-512F/BW/VL";
    striped_affine_cases::check_all<TypeParam, SimdOps>(29 + sizeof(TypeParam));
}

}  // namespace
