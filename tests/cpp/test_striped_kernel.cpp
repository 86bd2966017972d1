// The striped local linear kernel on the build's 512-bit vector operations.
#include "backends/tiera.hpp"
#include "core/cpu_features.hpp"
#include "striped_kernel_cases.hpp"

namespace {

using namespace quorvan;

bool can_run() {
    const uint32_t need = BackendTraits::required_features;
    return (processor_feature_word() & need) == need;
}

#define SKIP_WITHOUT_AVX512()                                               \
    if (!can_run()) GTEST_SKIP() << "processor lacks AVX-512F/BW/VL"

template <class T>
class StripedKernelTiera : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedKernelTiera, ScoreTypes);

TYPED_TEST(StripedKernelTiera, AgreesWithScalarDynamicProgram) {
    SKIP_WITHOUT_AVX512();
    striped_cases::check_all<TypeParam, SimdOps>(17 + sizeof(TypeParam));
}

// Edge behaviour of the members the kernels rely on.
template <class T>
void check_ops() {
    using V = SimdOps<T>;
    alignas(64) T in[V::lanes], out[V::lanes];
    for (std::size_t l = 0; l < V::lanes; ++l) in[l] = T(l + 1);
    V::store(out, V::shift_lanes_up(V::load(in), T(-5)));
    EXPECT_EQ(out[0], T(-5));
    for (std::size_t l = 1; l < V::lanes; ++l) EXPECT_EQ(out[l], T(l)) << l;
    EXPECT_EQ(V::horizontal_max(V::load(in)), T(V::lanes));
    in[V::lanes / 2] = std::numeric_limits<T>::max();
    EXPECT_EQ(V::horizontal_max(V::load(in)), std::numeric_limits<T>::max());
    V::store(out, V::add(V::load(in), V::broadcast(T(1))));
    EXPECT_EQ(out[V::lanes / 2], std::numeric_limits<T>::min());  // wraps
    EXPECT_EQ(V::horizontal_max(V::broadcast(T(-3))), T(-3));
    EXPECT_TRUE(V::any_greater(V::load(in), V::zero()));
    EXPECT_FALSE(V::any_greater(V::broadcast(T(-1)), V::zero()));
    EXPECT_FALSE(V::any_greater(V::zero(), V::zero()));
    V::store(out, V::max(V::broadcast(T(-1)), V::broadcast(std::numeric_limits<T>::min())));
    EXPECT_EQ(out[V::lanes - 1], T(-1));  // signed
}

TYPED_TEST(StripedKernelTiera, VectorOperations) {
    SKIP_WITHOUT_AVX512();
    check_ops<TypeParam>();
}

}  // namespace
