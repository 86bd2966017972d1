// The striped global kernels on the tier's vector operations.
#include "tier_backend.hpp"
#include "global_kernel_cases.hpp"
#include "global_batch_cases.hpp"

namespace {

using namespace quorvan;

// Typed fixture: each TYPED_TEST below runs once for each of the four score widths.
template <class T>
class GlobalKernelsTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(GlobalKernelsTier, ScoreTypes);

TYPED_TEST(GlobalKernelsTier, AgreeWithScalarNeedlemanWunsch) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    // The seed is 41 plus the type's size, giving 42, 43, 45 and 49, so each width draws its own
    // random cases.
    global_kernel_cases::check_all<TypeParam, SimdOps>(41 + sizeof(TypeParam));
}

TYPED_TEST(GlobalKernelsTier, BatchStatesAndLoops) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    global_batch_cases::check_all<TypeParam, SimdOps>(71 + sizeof(TypeParam));
}

TEST(GlobalBatchTier, BoundaryColumnsOfAFortySymbolQuery) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    global_batch_cases::check_boundary_example<SimdOps>();
}

// int16 and int32 pairs of exactly 1024 symbols take the square kernel's
// copy laid out for 1024 positions.
TYPED_TEST(GlobalKernelsTier, SquarePairsOf1024Symbols) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    using T = TypeParam;
    // Only int16 and int32 are checked; for int8 and int64 the test body is empty.
    if constexpr (sizeof(T) == 2 || sizeof(T) == 4) {
        std::mt19937_64 rng(1024);
        const auto q = global_kernel_cases::random_symbols(rng, 1024, 4);
        auto t = q;
        // Changes 80 random positions to one of 'A' to 'D' and then rotates the block [300, 700)
        // by 10. The target stays 1024 long, which the square variant asserted below needs.
        for (int k = 0; k < 80; ++k) t[rng() % 1024] = uint8_t('A' + rng() % 4);
        std::rotate(t.begin() + 300, t.begin() + 310, t.begin() + 700);
        for (const global_kernel_cases::Params &p :
             {global_kernel_cases::Params{2, -1, -5, -1}, {2, -1, -1, -3}, {2, -1, -2, -2}}) {
            auto state =
                prepare_farrar_affine<T, SimdOps>(channel_inputs::Pair{q, t}, p.match,
                                                  p.mismatch, p.open, p.extend);
            // ASSERT ends the test here, so the square kernel never runs on a state of another
            // variant.
            ASSERT_EQ((global_affine_variant<T, SimdOps>(state)), GlobalAffineVariant::square);
            EXPECT_EQ((farrar_global_affine_kernel_square<T, SimdOps>(state)),
                      global_kernel_cases::scalar_global(q, t, p));
        }
    }
}

// The MIN-keeping add and every MIN-filling shift against their plain
// definitions, lane by lane, at the ends of the range.
template <class T>
QV_SIMD_TARGET void apply_add_keep_min(const T *a, const T *b, T *out) {
    using V = SimdOps<T>;
    V::store(out, V::add_keep_min(V::load(a), V::load(b)));
}

// Recurses with K = 1, 2, 4, and so on while K is below the lane count. With 8 lanes, shifts 1, 2
// and 4 are checked and the instantiation for 8 stops.
template <class T, std::size_t K = 1>
QV_SIMD_TARGET void check_min_shifts(const T *in) {
    using V = SimdOps<T>;
    if constexpr (K < V::lanes) {
        alignas(64) T out[V::lanes];
        V::store(out, V::template shift_lanes_up_by_min<K>(V::load(in)));
        for (std::size_t l = 0; l < V::lanes; ++l)
            ASSERT_EQ(out[l], l < K ? std::numeric_limits<T>::min() : in[l - K])
                << "shift " << K << " lane " << l;
        check_min_shifts<T, 2 * K>(in);
    }
}

TYPED_TEST(GlobalKernelsTier, MinKeepingAddAndMinFillingShift) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    using T = TypeParam;
    constexpr std::size_t lanes = SimdOps<T>::lanes;
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    // Both ends of the range and their neighbours, so sums overflow in both directions.
    const T picks[] = {lo, T(lo + 1), T(-1), T(0), T(1), T(hi - 1), hi, T(-5), T(7)};
    std::mt19937_64 rng(sizeof(T));
    for (int rep = 0; rep < 50; ++rep) {
        alignas(64) T a[lanes], b[lanes], out[lanes];
        for (std::size_t l = 0; l < lanes; ++l) {
            a[l] = picks[rng() % 9];
            b[l] = picks[rng() % 9];
        }
        apply_add_keep_min<T>(a, b, out);
        for (std::size_t l = 0; l < lanes; ++l) {
            using U = std::make_unsigned_t<T>;
            // Only a = min keeps min. Any other sum wraps, computed in unsigned to avoid signed
            // overflow. For int8, 127 + 1 gives -128, and -1 + -128 gives 127.
            const T want = a[l] == lo ? lo : T(U(U(a[l]) + U(b[l])));
            EXPECT_EQ(out[l], want) << "lane " << l;
        }
        check_min_shifts<T>(a);
    }
}

}  // namespace
