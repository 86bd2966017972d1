// The striped local linear kernel on the tier's vector operations.
#include "tier_backend.hpp"
#include "striped_kernel_cases.hpp"
#include "channel_inputs.hpp"

#include <cstring>

namespace {

using namespace quorvan;

template <class T>
class StripedKernelTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(StripedKernelTier, ScoreTypes);

// The seed of 17 plus the cell width gives each score type its own cases.
TYPED_TEST(StripedKernelTier, AgreesWithScalarDynamicProgram) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    striped_cases::check_all<TypeParam, SimdOps>(17 + sizeof(TypeParam));
}

// Edge behaviour of the members the kernels rely on.  The members only
// inline into code built for the same target.
template <class T>
QV_SIMD_TARGET void check_ops() {
    using V = SimdOps<T>;
    // Lanes hold 1 to lanes, and the buffers are aligned to 64 bytes, enough for a 512-bit vector.
    alignas(64) T in[V::lanes], out[V::lanes];
    for (std::size_t l = 0; l < V::lanes; ++l) in[l] = T(l + 1);
    // Each lane takes the old value of the lane below it, and lane 0 takes the fill value: 1 2 3 4
    // becomes -5 1 2 3.
    V::store(out, V::shift_lanes_up(V::load(in), T(-5)));
    EXPECT_EQ(out[0], T(-5));
    for (std::size_t l = 1; l < V::lanes; ++l) EXPECT_EQ(out[l], T(l)) << l;
    // The maximum of 1 to lanes is lanes, which fits even in 8 bits at 64 lanes.
    EXPECT_EQ(V::horizontal_max(V::load(in)), T(V::lanes));
    in[V::lanes / 2] = std::numeric_limits<T>::max();
    EXPECT_EQ(V::horizontal_max(V::load(in)), std::numeric_limits<T>::max());
    // Adding 1 to the middle lane, which holds the maximum, must wrap to the minimum instead of
    // saturating.
    V::store(out, V::add(V::load(in), V::broadcast(T(1))));
    EXPECT_EQ(out[V::lanes / 2], std::numeric_limits<T>::min());  // wraps
    EXPECT_EQ(V::horizontal_max(V::broadcast(T(-3))), T(-3));
    // any_greater is strict: equal vectors give false.
    EXPECT_TRUE(V::any_greater(V::load(in), V::zero()));
    EXPECT_FALSE(V::any_greater(V::broadcast(T(-1)), V::zero()));
    EXPECT_FALSE(V::any_greater(V::zero(), V::zero()));
    V::store(out, V::max(V::broadcast(T(-1)), V::broadcast(std::numeric_limits<T>::min())));
    EXPECT_EQ(out[V::lanes - 1], T(-1));  // signed
    // Far-apart values, whose difference does not fit in T.
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    // Both argument orders are checked, so the max cannot depend on which operand comes first.
    V::store(out, V::max(V::broadcast(lo), V::broadcast(hi)));
    EXPECT_EQ(out[0], hi);
    V::store(out, V::max(V::broadcast(hi), V::broadcast(lo)));
    EXPECT_EQ(out[V::lanes - 1], hi);
    EXPECT_TRUE(V::any_greater(V::broadcast(hi), V::broadcast(lo)));
    EXPECT_FALSE(V::any_greater(V::broadcast(lo), V::broadcast(hi)));
    // Each of these comparisons has a difference that overflows T, so both must still give the
    // ordered answer.
    EXPECT_TRUE(V::any_greater(V::broadcast(T(1)), V::broadcast(lo)));
    EXPECT_FALSE(V::any_greater(V::broadcast(T(-1)), V::broadcast(hi)));
}

TYPED_TEST(StripedKernelTier, VectorOperations) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    check_ops<TypeParam>();
}

}  // namespace

namespace {

using namespace quorvan;

using channel_inputs::Batch;
using channel_inputs::ids;
using channel_inputs::Pair;


// Building a state runs no vector instruction, so these need no processor.
// The expected shapes are those of 512-bit vectors.
#define SKIP_UNLESS_512_BITS() \
    if (SimdOps<int8_t>::lanes != 64) GTEST_SKIP() << "shapes written for 64 8-bit lanes"

// 65 query symbols over 64 lanes need 2 segments, so h_prev and e each hold 2 × 64 = 128 cells.
// The 10 target symbols give 10 column offsets, each a multiple of the 128-cell row size. The
// profile has two rows, one for A and one for B.
TEST(LinearStateBuilders, OnePairShapes) {
    SKIP_UNLESS_512_BITS();
    auto st = prepare_farrar_local_linear<int8_t, SimdOps>(
        Pair{std::vector<uint8_t>(65, 'A'), ids("ABABABABAB")}, 2, -1, -1);
    EXPECT_FALSE(st.known);
    EXPECT_EQ(st.segments, 2u);
    EXPECT_EQ(st.h_prev.size(), 128u);
    EXPECT_EQ(st.e.size(), 128u);
    EXPECT_TRUE(std::all_of(st.h_cur.begin(), st.h_cur.end(), [](int8_t v) { return v == 0; }));
    ASSERT_EQ(st.column_offsets.size(), 10u);
    for (uint64_t o : st.column_offsets) EXPECT_EQ(o % 128, 0u);
    EXPECT_EQ(st.profile.size(), 2u * 128u);

    // With 32-bit cells a 512-bit vector has 16 lanes, so 17 symbols again need 2 segments, or 32
    // cells.
    auto wide = prepare_farrar_local_linear<int32_t, SimdOps>(
        Pair{std::vector<uint8_t>(17, 'A'), ids("AB")}, 2, -1, -1);
    EXPECT_EQ(wide.segments, 2u);
    EXPECT_EQ(wide.h_prev.size(), 32u);

    // Known scores and empty sides build nothing.
    for (const Pair &p : {Pair{ids("ACGT"), ids("ACGT")}, Pair{{}, ids("AC")},
                          Pair{ids("AC"), {}}}) {
        // Each of these pairs is scored without the kernel: an identical pair or a pair with an
        // empty side. No buffer is built, and the symbol map leaves even 'A' unmapped.
        auto k = prepare_farrar_local_linear<int16_t, SimdOps>(p, 2, -1, -1);
        EXPECT_TRUE(k.known);
        EXPECT_EQ(k.segments, 0u);
        EXPECT_TRUE(k.profile.empty() && k.h_prev.empty() && k.column_offsets.empty());
        EXPECT_EQ(k.symbol_map[65], 0xFFFF);
    }
    // Four matches at 2 each give 8.
    EXPECT_EQ((prepare_farrar_local_linear<int16_t, SimdOps>(Pair{ids("ACGT"), ids("ACGT")}, 2,
                                                             -1, -1)
                   .known_score),
              8);
    // A match score of -1 lets no cell rise above 0, so the local score is known to be 0.
    auto zero = prepare_farrar_local_linear<int64_t, SimdOps>(Pair{ids("AC"), ids("CA")}, -1, -2,
                                                              -1);
    EXPECT_TRUE(zero.known);
    EXPECT_EQ(zero.known_score, 0);
}

TEST(LinearStateBuilders, BatchShapes) {
    SKIP_UNLESS_512_BITS();
    // The 8-symbol query fits one segment of 32 lanes with 16-bit cells, so each of the 5 profile
    // rows holds 32 cells. The empty target gets no column offsets and a known score. The target
    // equal to the query is known at 8 × 2 = 16 and still gets its 8 offsets.
    auto st = prepare_farrar_local_linear_batch<int16_t, SimdOps>(
        Batch{ids("ACGTTGCA"), {ids("CA"), {}, ids("AB"), ids("ACGTTGCA")}}, 2, -1, -1);
    ASSERT_EQ(st.target_lengths, (std::vector<uint64_t>{2, 0, 2, 8}));
    ASSERT_EQ(st.target_column_offsets.size(), 4u);
    EXPECT_TRUE(st.target_column_offsets[1].empty());
    EXPECT_TRUE(st.target_known_scores[1].known);
    EXPECT_TRUE(st.target_known_scores[3].known);  // equal to the query
    EXPECT_EQ(st.target_known_scores[3].score, 16);
    EXPECT_EQ(st.target_column_offsets[3].size(), 8u);  // offsets although known
    // Rows in first appearance over all targets: C, A, B, G, T.
    EXPECT_EQ(st.symbol_map['C'], 0);
    EXPECT_EQ(st.symbol_map['A'], 1);
    EXPECT_EQ(st.symbol_map['B'], 2);
    EXPECT_EQ(st.profile.size(), 5u * 32u);
    // In a batch state the single-pair target fields stay unset, and each target's lengths and
    // offsets are kept in the per-target vectors.
    EXPECT_EQ(st.target_len, 0u);
    EXPECT_TRUE(st.column_offsets.empty());

    // With an empty query, every target's score is known to be 0, and no segment or profile is
    // built.
    auto empty = prepare_farrar_local_linear_batch<int8_t, SimdOps>(
        Batch{{}, {ids("A"), ids("B"), ids("C")}}, 2, -1, -1);
    EXPECT_EQ(empty.target_known_scores.size(), 3u);
    for (const KnownScore &k : empty.target_known_scores) EXPECT_TRUE(k.known && k.score == 0);
    EXPECT_TRUE(empty.target_column_offsets.empty());
    EXPECT_EQ(empty.segments, 0u);
    EXPECT_TRUE(empty.profile.empty());
}

TEST(LinearStateBuilders, BuiltStateScoresLikeTheScalarProgram) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    const Pair p{ids("GATTACAGATTACA"), ids("TTACAGGATAC")};
    // The kernel is run on the built state with 8-bit cells and must give the scalar score. The
    // batch repeats the check with 64-bit cells; its third target equals the 14-symbol query, so
    // it scores 14 × 2 = 28.
    const int64_t want = striped_cases::scalar_local_score(p.query, p.target, 2, -1, -1);
    auto st = prepare_farrar_local_linear<int8_t, SimdOps>(p, 2, -1, -1);
    EXPECT_EQ((farrar_local_linear_kernel<int8_t, SimdOps>(st)), want);
    auto batch = prepare_farrar_local_linear_batch<int64_t, SimdOps>(
        Batch{p.query, {p.target, {}, p.query}}, 2, -1, -1);
    EXPECT_EQ((farrar_local_linear_batch_loop<int64_t, SimdOps>(batch)),
              (std::vector<int64_t>{want, 0, 28}));
}

}  // namespace
