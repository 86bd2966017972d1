// The 1024-symbol form of the striped local linear kernel on the tier's
// vector operations.
#include "tier_backend.hpp"
#include "striped_1024_cases.hpp"

namespace {

using namespace quorvan;
using striped_1024_cases::check_1024;

template <class T>
class Striped1024 : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int16_t, int32_t>;
TYPED_TEST_SUITE(Striped1024, ScoreTypes);

TYPED_TEST(Striped1024, BuildVectorOperations) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    check_1024<TypeParam, SimdOps>(3);
}

// Every lane shift the prefix uses, on the build's vectors.
template <class T, std::size_t K = 1>
QV_SIMD_TARGET void check_shifts() {
    using V = SimdOps<T>;
    if constexpr (K < V::lanes) {
        alignas(64) T in[V::lanes], out[V::lanes];
        for (std::size_t l = 0; l < V::lanes; ++l) in[l] = T(l + 1);
        V::store(out, V::template shift_lanes_up_by<K>(V::load(in)));
        for (std::size_t l = 0; l < V::lanes; ++l)
            ASSERT_EQ(out[l], l < K ? T(0) : T(l - K + 1)) << "shift " << K << " lane " << l;
        check_shifts<T, 2 * K>();
    }
}

TEST(Striped1024, LaneShifts) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    check_shifts<int8_t>();
    check_shifts<int16_t>();
    check_shifts<int32_t>();
    check_shifts<int64_t>();
}

}  // namespace
