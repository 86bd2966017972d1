// The striped global kernels on emulated vector operations of 1 to 64
// lanes, so lane-count mistakes reproduce on any machine.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "global_kernel_cases.hpp"
#include "global_batch_cases.hpp"

namespace {

using namespace quorvan;
using global_kernel_cases::Params;
using global_kernel_cases::scalar_global;

template <class T>
class GlobalKernelsEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(GlobalKernelsEmulated, ScoreTypes);

TYPED_TEST(GlobalKernelsEmulated, AgreeWithScalarNeedlemanWunschAtManyLaneCounts) {
    using T = TypeParam;
    global_kernel_cases::check_all<T, emulated::Lanes<1>::ops>(1);
    global_kernel_cases::check_all<T, emulated::Lanes<2>::ops>(2);
    global_kernel_cases::check_all<T, emulated::Lanes<3>::ops>(3);
    global_kernel_cases::check_all<T, emulated::Lanes<5>::ops>(4);
    global_kernel_cases::check_all<T, emulated::Lanes<16>::ops>(5);
    global_kernel_cases::check_all<T, emulated::Lanes<64>::ops>(6);
}

TYPED_TEST(GlobalKernelsEmulated, BatchStatesAndLoopsAtManyLaneCounts) {
    using T = TypeParam;
    global_batch_cases::check_all<T, emulated::Lanes<1>::ops>(11);
    global_batch_cases::check_all<T, emulated::Lanes<3>::ops>(12);
    global_batch_cases::check_all<T, emulated::Lanes<16>::ops>(13);
    global_batch_cases::check_all<T, emulated::Lanes<64>::ops>(14);
}

// The 40-symbol boundary example in the layout of 32 lanes of 16 bits.
TEST(GlobalAffineBatch, BoundaryColumnsInThirtyTwoSixteenBitLanes) {
    global_batch_cases::check_boundary_example<emulated::Lanes<32>::ops>();
    global_batch_cases::check_boundary_example<emulated::Lanes<8>::ops>();
}

// A query of 65 symbols in 64 lanes of 8 bits: two segments, 63 padding
// slots; position 64 (the result) sits in slot 0 x 64 + 32.
TEST(GlobalAffineKernel, SixtyFiveSymbolQueryInEightBitLanes) {
    std::mt19937_64 rng(65);
    const auto q = global_kernel_cases::random_symbols(rng, 65, 2);
    const auto t = global_kernel_cases::random_symbols(rng, 40, 2);
    for (const Params &p : {Params{1, -1, -1, -1}, Params{1, -1, 1, -1}, Params{-1, 1, -1, 1},
                            Params{1, 1, 1, -1}}) {
        auto state = prepare_farrar_affine<int8_t, emulated::Lanes<64>::ops>(
            channel_inputs::Pair{q, t}, p.match, p.mismatch, p.open, p.extend);
        ASSERT_EQ(state.segments, 2u);
        EXPECT_EQ((global_affine_variant<int8_t, emulated::Lanes<64>::ops>(state)),
                  GlobalAffineVariant::padded);
        const int64_t got = farrar_global_affine_kernel<int8_t, emulated::Lanes<64>::ops>(state);
        EXPECT_EQ(got, scalar_global(q, t, p));
        // The last column written is the one the run left in its `prev`:
        // h_prev after an even number of columns.
        EXPECT_EQ(int64_t(state.h_prev[0 * 64 + 32]), got);
    }
}

// The variant rule on (query length, target length) with 8 lanes.
TEST(GlobalAffineKernel, VariantRule) {
    using V = emulated::Lanes<8>;
    const struct {
        uint64_t n, m;
        GlobalAffineVariant want;
    } cases[] = {
        {0, 0, GlobalAffineVariant::padded},    {0, 8, GlobalAffineVariant::padded},
        {8, 0, GlobalAffineVariant::padded},    {7, 7, GlobalAffineVariant::padded},
        {9, 9, GlobalAffineVariant::padded},    {8, 8, GlobalAffineVariant::square},
        {16, 16, GlobalAffineVariant::square},  {8, 9, GlobalAffineVariant::unpadded},
        {16, 3, GlobalAffineVariant::unpadded}, {24, 23, GlobalAffineVariant::unpadded},
    };
    for (const auto &c : cases) {
        const channel_inputs::Pair pair{std::vector<uint8_t>(c.n, 'A'),
                                        std::vector<uint8_t>(c.m, 'A')};
        const auto state = prepare_farrar_affine<int16_t, V::ops>(pair, 2, -1, -3, -1);
        EXPECT_EQ((global_affine_variant<int16_t, V::ops>(state)), c.want)
            << c.n << " x " << c.m;
    }
    // A batch-like state keeps the query's segments with an empty target:
    // unpadded when the query fills them.
    FarrarAffineState<int16_t> batch;
    batch.query_len = 16;
    batch.segments = 2;
    batch.target_len = 0;
    EXPECT_EQ((global_affine_variant<int16_t, V::ops>(batch)), GlobalAffineVariant::unpadded);
    batch.query_len = 15;
    EXPECT_EQ((global_affine_variant<int16_t, V::ops>(batch)), GlobalAffineVariant::padded);
}

// The added vector operations, against their definitions.
TEST(GlobalKernelOps, MinKeepingAddAndMinFillingShift) {
    using V = emulated::Ops<int8_t, 4>;
    const V::vector a{-128, 127, -1, 5}, b{-1, 1, -128, 3};
    EXPECT_EQ(V::add_keep_min(a, b), (V::vector{-128, -128, 127, 8}));
    EXPECT_EQ(V::shift_lanes_up_by_min<1>(a), (V::vector{-128, -128, 127, -1}));
    EXPECT_EQ(V::shift_lanes_up_by_min<2>(a), (V::vector{-128, -128, -128, 127}));
}

}  // namespace
