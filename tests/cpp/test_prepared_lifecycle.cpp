// Moves, copies, width changes and destruction of the prepared score
// classes.  Run under AddressSanitizer (scripts/test.sh), a buffer freed
// twice or never shows up as a failure here.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tier_backend.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/global_linear_kernel.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"
#include "farrar/prepared_states.hpp"
#include "channel_inputs.hpp"

// The lane buffers' aligned allocations, with a failure that a test can
// arm: the n-th aligned allocation from now on throws std::bad_alloc.
namespace {
// -1 means disarmed. A value k of 0 or more lets k aligned allocations succeed and makes the next
// one throw.
std::atomic<int> g_aligned_failure{-1};
}

void *operator new(std::size_t n, std::align_val_t alignment) {
    // fetch_sub returns the value before the decrement. The allocation that sees 0 throws and
    // leaves the counter at -1, which disarms it again.
    if (g_aligned_failure.load() >= 0 && g_aligned_failure.fetch_sub(1) == 0)
        throw std::bad_alloc();
    const std::size_t a = std::size_t(alignment);
    // std::aligned_alloc needs a size that is a multiple of the alignment. For example, 20 bytes
    // at 64 become 64 bytes, and a request for 0 bytes still gets one block.
    const std::size_t bytes = n == 0 ? a : (n + a - 1) / a * a;
    void *p = std::aligned_alloc(a, bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Memory from std::aligned_alloc goes back through std::free. Only the aligned forms are replaced,
// so unaligned allocations are never counted or failed.
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace quorvan;
using namespace quorvan::farrar_fixed_kernel::detail;

using channel_inputs::Batch;
using channel_inputs::ids;
using channel_inputs::Pair;


// A linear state shaped as its builder leaves a four-symbol query against a
// four-symbol target of three distinct symbols: profile, offsets, columns.
template <class T>
FarrarLinearState<T> linear_state_with_buffers() {
    constexpr uint64_t lanes = SimdOps<T>::lanes;
    FarrarLinearState<T> st;
    st.gap = -1;
    st.query_len = 4;
    st.target_len = 4;
    st.segments = 1;
    // Every byte starts unmapped, and only A, C and G then get profile rows 0 to 2.
    std::fill(std::begin(st.symbol_map), std::end(st.symbol_map), kNoProfileRow);
    st.symbol_map['A'] = 0;
    st.symbol_map['C'] = 1;
    st.symbol_map['G'] = 2;
    // Three rows of `lanes` entries, one row per mapped symbol and one segment each.
    st.profile.assign(3 * lanes, T(-1));
    // Offsets of the target's four columns. The first and last use row 0, and each later row
    // starts `lanes` entries further on.
    st.column_offsets = {0, lanes, 2 * lanes, 0};
    st.h_prev.assign(lanes, T(0));
    st.h_cur.assign(lanes, T(0));
    st.e.assign(lanes, T(0));
    return st;
}

PreparedScore<SimdOps> built_score_of_width_16() {
    PreparedScore<SimdOps> object;
    // An int16_t state selects alternative 1, which the tests below check before using it.
    object.assign(linear_state_with_buffers<int16_t>());
    return object;
}

template <class T>
FarrarLinearBatchState<T> linear_batch_with_lists() {
    FarrarLinearBatchState<T> st;
    // Assigning through the base reference replaces only the single-target part. The per-target
    // fields are set afterwards.
    static_cast<FarrarLinearState<T> &>(st) = linear_state_with_buffers<T>();
    // The single-target offsets are cleared, so only the per-target lists below describe the
    // columns.
    st.column_offsets.clear();
    st.target_column_offsets = {{0, 32}, {}, {64, 64, 0, 32}};
    st.target_lengths = {2, 0, 4};
    // The empty second target is the only one with an entry {0, true}, alongside its length 0.
    st.target_known_scores = {{}, {0, true}, {}};
    return st;
}

template <class V>
void expect_released(const V &v) {
    // A null pointer and zero capacity show that the storage was handed over, not merely cleared.
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(PreparedLifecycle, MoveHandsEveryBufferOverAndKeepsTheSourcesScalars) {
    // std::optional lets the source be destroyed at a chosen point, before the moved-to object.
    std::optional<PreparedScore<SimdOps>> source(built_score_of_width_16());
    ASSERT_EQ(source->index(), 1);
    auto &from = source->get<int16_t>();
    ASSERT_FALSE(from.known);
    ASSERT_FALSE(from.profile.empty());
    const void *profile = from.profile.data(), *offsets = from.column_offsets.data(),
               *h_prev = from.h_prev.data(), *h_cur = from.h_cur.data(), *e = from.e.data();

    // Moving must keep every buffer address, so no lane buffer is copied along the way.
    std::optional<PreparedScore<SimdOps>> moved(std::move(*source));
    ASSERT_EQ(moved->index(), 1);
    const auto &to = moved->get<int16_t>();
    EXPECT_EQ(to.profile.data(), profile);
    EXPECT_EQ(to.column_offsets.data(), offsets);
    EXPECT_EQ(to.h_prev.data(), h_prev);
    EXPECT_EQ(to.h_cur.data(), h_cur);
    EXPECT_EQ(to.e.data(), e);
    EXPECT_EQ(to.query_len, 4u);
    EXPECT_EQ(to.segments, 1u);
    EXPECT_EQ(to.symbol_map['G'], 2);

    // The source is not valueless: same width and scalars, no buffers.
    EXPECT_EQ(source->index(), 1);
    EXPECT_EQ(from.query_len, 4u);
    EXPECT_EQ(from.target_len, 4u);
    EXPECT_EQ(from.segments, 1u);
    EXPECT_EQ(from.gap, -1);
    EXPECT_EQ(from.symbol_map['G'], 2);
    expect_released(from.column_offsets);
    expect_released(from.profile);
    expect_released(from.h_prev);
    expect_released(from.h_cur);
    expect_released(from.e);

    // Source first, then the new object: each buffer is freed exactly once.
    source.reset();
    // The moved-to object still holds the original profile after the source is gone, so destroying
    // the source freed none of it.
    EXPECT_EQ(moved->get<int16_t>().profile.data(), profile);
    moved.reset();
}

TEST(PreparedLifecycle, ValuelessObjectsStayValueless) {
    PreparedAffineScore<SimdOps> nothing{valueless_t{}};
    EXPECT_TRUE(nothing.is_valueless());
    PreparedAffineScore<SimdOps> moved(std::move(nothing));
    EXPECT_TRUE(moved.is_valueless());
    EXPECT_TRUE(nothing.is_valueless());
    const PreparedAffineScore<SimdOps> copied(moved);
    // 255 is the index a valueless object reports, and copying keeps it.
    EXPECT_EQ(copied.index(), 255);
    try {
        // Visiting an object with no state throws rather than calling the visitor.
        moved.visit([](auto &) { return 0; });
        ADD_FAILURE() << "a valueless object was visited";
    } catch (const std::bad_variant_access &error) {
        EXPECT_STREQ(error.what(), "std::visit: variant is valueless");
    }
}

TEST(PreparedLifecycle, StatesWithoutAProfileReleaseNothing) {
    PreparedScore<SimdOps> settled;  // a score the closed form settled
    FarrarLinearState<int32_t> known;
    // A state settled by its known score has no profile or columns, so moving it has nothing to
    // hand over but the scalars.
    known.known = true;
    known.known_score = 4;
    settled.assign(std::move(known));
    EXPECT_EQ(settled.index(), 2);
    PreparedScore<SimdOps> settled_moved(std::move(settled));
    EXPECT_EQ(settled_moved.get<int32_t>().known_score, 4);
    PreparedAffineScore<SimdOps> empty;
    // An empty query at 64 bits selects alternative 3. Moving it must not touch buffers that were
    // never built.
    empty.assign(prepare_farrar_affine<int64_t, SimdOps>(Pair{{}, ids("A")}, 2, -1, -3, -1));
    EXPECT_EQ(empty.index(), 3);
    PreparedAffineScore<SimdOps> from_empty(std::move(empty));
    EXPECT_EQ(from_empty.index(), 3);
}

TEST(PreparedLifecycle, AssigningAnotherWidthReleasesTheOldState) {
    PreparedAffineScore<SimdOps> object;
    // A default-constructed object already holds the 8-bit alternative.
    EXPECT_EQ(object.index(), 0);
    const Pair pair{ids("ACGTTGCA"), ids("CGTA")};
    object.assign(prepare_farrar_affine<int8_t, SimdOps>(pair, 2, -1, -3, -1));
    EXPECT_EQ(object.index(), 0);
    // Assigning the same width again replaces the state in place, here with an open penalty of -4.
    object.assign(prepare_farrar_affine<int8_t, SimdOps>(pair, 2, -1, -4, -1));
    EXPECT_EQ(object.get<int8_t>().gap_open, -4);
    // A different width switches the alternative and destroys the old state, so the 8-bit getter
    // now throws.
    object.assign(prepare_farrar_affine<int32_t, SimdOps>(pair, 2, -1, -3, -2));
    EXPECT_EQ(object.index(), 2);
    EXPECT_EQ(object.get<int32_t>().gap_extend, -2);
    EXPECT_THROW(object.get<int8_t>(), std::bad_variant_access);
    object.assign(prepare_farrar_affine<int16_t, SimdOps>(pair, 2, -1, -3, -2));
    EXPECT_EQ(object.index(), 1);
}

TEST(PreparedLifecycle, MovingABatchMovesEveryPerTargetList) {
    const Batch batch{ids("ACGT"), {ids("AC"), ids(""), ids("GTTA")}};
    PreparedScoreBatch<SimdOps> object;
    object.assign(linear_batch_with_lists<int16_t>());
    // The reference stays valid after the move because the object keeps its alternative, with only
    // its lists emptied.
    auto &from = object.get<int16_t>();
    ASSERT_EQ(from.target_column_offsets.size(), 3u);
    const void *first_list = from.target_column_offsets[0].data();
    PreparedScoreBatch<SimdOps> moved(std::move(object));
    EXPECT_TRUE(from.target_column_offsets.empty());
    EXPECT_TRUE(from.target_lengths.empty());
    EXPECT_TRUE(from.target_known_scores.empty());
    const auto &to = moved.get<int16_t>();
    EXPECT_EQ(to.target_column_offsets[0].data(), first_list);
    EXPECT_EQ(to.target_lengths, (std::vector<uint64_t>{2, 0, 4}));
    EXPECT_EQ(to.target_known_scores.size(), 3u);

    PreparedAffineScoreBatch<SimdOps> affine;
    affine.assign(prepare_farrar_local_affine_batch<int64_t, SimdOps>(batch, 2, -1, -3, -1));
    PreparedAffineScoreBatch<SimdOps> affine_moved(std::move(affine));
    // The 64-bit affine batch likewise leaves its per-target offsets in the moved-to object.
    EXPECT_TRUE(affine.get<int64_t>().target_column_offsets.empty());
    EXPECT_EQ(affine_moved.get<int64_t>().target_column_offsets.size(), 3u);
}

TEST(PreparedLifecycle, MoveTakesTheBoundaryColumnsAlong) {
    PreparedAffineScore<SimdOps> object;
    auto state = prepare_farrar_affine<int32_t, SimdOps>(Pair{ids("ACGTA"), ids("GT")}, 2, -1,
                                                         -3, -1);
    // The boundary columns are filled by hand with 16 entries so the move has buffers to hand
    // over.
    state.boundary_h.assign(16, -3);
    state.boundary_e.assign(16, -6);
    object.assign(std::move(state));
    const void *boundary_h = object.get<int32_t>().boundary_h.data();
    PreparedAffineScore<SimdOps> moved(std::move(object));
    EXPECT_EQ(moved.get<int32_t>().boundary_h.data(), boundary_h);
    EXPECT_EQ(moved.get<int32_t>().boundary_e.size(), 16u);
    expect_released(object.get<int32_t>().boundary_h);
    expect_released(object.get<int32_t>().boundary_e);
}

// Every aligned allocation of a copy failing in turn: the copy never comes
// into being, nothing it had allocated is left behind (LeakSanitizer), and
// the source is untouched; once no allocation fails the copy is whole.
TEST(PreparedLifecycle, FailedCopyLeavesNothingBehind) {
    const PreparedScore<SimdOps> original = built_score_of_width_16();
    int failures = 0;
    // Each pass arms a failure one allocation later than the last. The loop stops at the first
    // copy that completes, and the bound of 16 keeps a copy that never completes from looping
    // forever.
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 16);
        g_aligned_failure = k;
        try {
            // While armed, the copy either throws std::bad_alloc or completes. Disarming before
            // the checks keeps their own allocations from failing.
            const PreparedScore<SimdOps> copy(original);
            g_aligned_failure = -1;
            EXPECT_EQ(copy.index(), 1);
            EXPECT_TRUE(copy.get<int16_t>().profile == original.get<int16_t>().profile);
            break;
        } catch (const std::bad_alloc &) {
            g_aligned_failure = -1;
            ++failures;
        }
    }
    EXPECT_GE(failures, 4);  // profile and the three columns
    EXPECT_EQ(original.index(), 1);
    EXPECT_EQ(original.get<int16_t>().profile.size(), 3 * SimdOps<int16_t>::lanes);
}

TEST(PreparedLifecycle, CopyIsDeepAndAligned) {
    const PreparedScore<SimdOps> original = built_score_of_width_16();
    PreparedScore<SimdOps> copy(original);
    ASSERT_EQ(copy.index(), 1);
    const auto &a = original.get<int16_t>();
    auto &b = copy.get<int16_t>();
    EXPECT_NE(a.profile.data(), b.profile.data());
    // The copy's lane buffers start on 64-byte boundaries, like those of the source.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.profile.data()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.e.data()) % 64, 0u);
    EXPECT_TRUE(a.profile == b.profile);
    EXPECT_EQ(a.column_offsets, b.column_offsets);
    // symbol_map is a plain array, so it is compared byte for byte.
    EXPECT_EQ(std::memcmp(a.symbol_map, b.symbol_map, sizeof a.symbol_map), 0);
}

}  // namespace

namespace {

// Batch objects of every width, as their builders leave them: copies score
// like their source before and after the source is scored or destroyed,
// keep the algorithm a linear batch was built for, and a copy whose
// allocation fails leaves nothing behind.
const Batch kBatch{ids("ACGTTGCAAC"), {ids("ACGT"), ids(""), ids("TTGCAACGTA"), ids("GG")}};

template <class T>
PreparedScoreBatch<SimdOps> linear_batch_object(BatchAlgorithm algorithm) {
    PreparedScoreBatch<SimdOps> object;
    auto state = algorithm == BatchAlgorithm::local
                     ? prepare_farrar_local_linear_batch<T, SimdOps>(kBatch, 2, -1, -1)
                     : prepare_farrar_global_linear_batch<T, SimdOps>(kBatch, 2, -1, -1);
    // The algorithm is stored in the state so that linear_scores can choose the matching loop.
    state.algorithm = algorithm;
    object.assign(std::move(state));
    return object;
}

// The global builder's object holds the cached boundary columns too.
template <class T>
PreparedAffineScoreBatch<SimdOps> affine_batch_object(BatchAlgorithm algorithm) {
    PreparedAffineScoreBatch<SimdOps> object;
    auto state = algorithm == BatchAlgorithm::local
                     ? prepare_farrar_local_affine_batch<T, SimdOps>(kBatch, 2, -1, -3, -1)
                     : prepare_farrar_global_affine_batch<T, SimdOps>(kBatch, 2, -1, -3, -1);
    // The exact query and targets are filled in after building so that a copy can be checked for
    // carrying them.
    state.exact_query = kBatch.query;
    state.exact_targets = kBatch.targets;
    object.assign(std::move(state));
    return object;
}

// The scores of the object's own algorithm.
template <class T>
std::vector<int64_t> linear_scores(PreparedScoreBatch<SimdOps> &object) {
    auto &state = object.get<T>();
    // A batch object built for one algorithm is always scored by that algorithm's loop.
    return state.algorithm == BatchAlgorithm::local
               ? farrar_local_linear_batch_loop<T, SimdOps>(state)
               : farrar_global_linear_batch_loop<T, SimdOps>(state);
}

// Local scores, then global ones.
template <class T>
std::vector<int64_t> affine_scores(PreparedAffineScoreBatch<SimdOps> &object) {
    // With four targets the result holds 8 scores: the four local ones first, then the four global
    // ones.
    std::vector<int64_t> scores = farrar_local_affine_batch_loop<T, SimdOps>(object.get<T>());
    for (int64_t s : farrar_global_affine_batch_loop<T, SimdOps>(object.get<T>()))
        scores.push_back(s);
    return scores;
}

template <class T>
class PreparedBatchCopies : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
// Each test runs once for each of the four score widths.
TYPED_TEST_SUITE(PreparedBatchCopies, ScoreTypes);

TYPED_TEST(PreparedBatchCopies, CopiesScoreLikeTheirSourceAndKeepTheAlgorithm) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    using T = TypeParam;
    std::optional<PreparedScoreBatch<SimdOps>> source(
        linear_batch_object<T>(BatchAlgorithm::local));
    // A copy taken before any scoring, used below to show that scoring state is not needed for a
    // copy to score correctly.
    const PreparedScoreBatch<SimdOps> unscored_copy(*source);
    const std::vector<int64_t> expected = linear_scores<T>(*source);
    // Linear gap -1. ACGT appears in the query, giving 4 × 2 = 8. The empty target gives 0.
    // TTGCAAC is shared, giving 7 × 2 = 14. A single G gives 2.
    EXPECT_EQ(expected, (std::vector<int64_t>{8, 0, 14, 2}));
    PreparedScoreBatch<SimdOps> copy(*source);
    EXPECT_EQ(copy.index(), score_width_index<T>);
    EXPECT_NE(copy.get<T>().profile.data(), source->get<T>().profile.data());
    EXPECT_EQ(linear_scores<T>(copy), expected);
    source.reset();
    // Destroying the source leaves the copy able to score, so the copy shares none of its buffers.
    EXPECT_EQ(linear_scores<T>(copy), expected);
    PreparedScoreBatch<SimdOps> from_unscored(unscored_copy);
    EXPECT_EQ(linear_scores<T>(from_unscored), expected);
    EXPECT_EQ(from_unscored.get<T>().algorithm, BatchAlgorithm::local);

    std::optional<PreparedScoreBatch<SimdOps>> global(
        linear_batch_object<T>(BatchAlgorithm::global));
    const std::vector<int64_t> global_expected = linear_scores<T>(*global);
    // Global: ACGT uses 8 for its matches plus 6 gaps, giving 2. The empty target pays 10 gaps,
    // giving -10. GG gets 4 for two matches minus 8 gaps, giving -4.
    EXPECT_EQ(global_expected, (std::vector<int64_t>{2, -10, 8, -4}));
    PreparedScoreBatch<SimdOps> global_copy(*global);
    EXPECT_EQ(global_copy.get<T>().algorithm, BatchAlgorithm::global);
    // The global linear batch has no E column, and its copy allocates none.
    EXPECT_TRUE(global_copy.get<T>().e.empty());
    global.reset();
    EXPECT_EQ(linear_scores<T>(global_copy), global_expected);
    PreparedScoreBatch<SimdOps> global_moved(std::move(global_copy));
    EXPECT_EQ(global_moved.get<T>().algorithm, BatchAlgorithm::global);
    EXPECT_EQ(linear_scores<T>(global_moved), global_expected);

    for (const BatchAlgorithm algorithm : {BatchAlgorithm::local, BatchAlgorithm::global}) {
        std::optional<PreparedAffineScoreBatch<SimdOps>> affine(
            affine_batch_object<T>(algorithm));
        const std::vector<int64_t> affine_expected = affine_scores<T>(*affine);
        PreparedAffineScoreBatch<SimdOps> affine_copy(*affine);
        EXPECT_EQ(affine_copy.get<T>().exact_targets, kBatch.targets);
        EXPECT_EQ(affine_copy.get<T>().exact_query, kBatch.query);
        // The cached boundary columns of the global affine builder are copied by value.
        EXPECT_TRUE(affine_copy.get<T>().boundary_h == affine->get<T>().boundary_h);
        affine.reset();
        EXPECT_EQ(affine_scores<T>(affine_copy), affine_expected);
    }
}

TYPED_TEST(PreparedBatchCopies, EmptyBatchesCopyToEmptyBatches) {
    using T = TypeParam;
    PreparedScoreBatch<SimdOps> none;
    // No targets: the builder allocates no profile, and the copy must not allocate one either.
    none.assign(prepare_farrar_local_linear_batch<T, SimdOps>(Batch{ids("ACGT"), {}}, 2, -1, -1));
    const PreparedScoreBatch<SimdOps> copy(none);
    EXPECT_TRUE(copy.get<T>().target_lengths.empty());
    EXPECT_TRUE(copy.get<T>().profile.empty());
    EXPECT_EQ(copy.get<T>().profile.data(), nullptr);
}

// Every aligned allocation of a batch copy failing in turn: no copy, no
// leak (LeakSanitizer), source intact; then the whole copy.
template <class Object, class Check>
void expect_failed_copies_leave_nothing(const Object &original, int lane_buffers, Check check) {
    // Each pass arms a failure one allocation later, until a copy completes. The bound of 32
    // catches a copy that never does.
    int failures = 0;
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 32);
        g_aligned_failure = k;
        try {
            const Object copy(original);
            g_aligned_failure = -1;
            check(copy);
            break;
        } catch (const std::bad_alloc &) {
            g_aligned_failure = -1;
            ++failures;
        }
    }
    // Exactly one failure per lane buffer. This shows that each of them is allocated separately
    // and that nothing else uses aligned allocation.
    EXPECT_EQ(failures, lane_buffers);
}

TEST(PreparedBatchCopies, FailedCopyLeavesNothingBehind) {
    const auto linear = linear_batch_object<int16_t>(BatchAlgorithm::global);
    // The profile, h_prev and h_cur: a global linear batch has no E column.
    expect_failed_copies_leave_nothing(linear, 3, [&](const PreparedScoreBatch<SimdOps> &copy) {
        EXPECT_EQ(copy.index(), 1);
        EXPECT_EQ(copy.get<int16_t>().algorithm, BatchAlgorithm::global);
        EXPECT_TRUE(copy.get<int16_t>().profile == linear.get<int16_t>().profile);
        EXPECT_EQ(copy.get<int16_t>().target_column_offsets,
                  linear.get<int16_t>().target_column_offsets);
    });
    // The source's per-target lists are intact after all the failed copies.
    EXPECT_EQ(linear.get<int16_t>().target_lengths.size(), 4u);
    // Built by the global affine builder, so its two cached boundary columns are among the buffers
    // that can fail.
    const auto affine = affine_batch_object<int32_t>(BatchAlgorithm::global);
    // The profile, three work columns and two boundary columns.
    expect_failed_copies_leave_nothing(affine, 6, [&](const PreparedAffineScoreBatch<SimdOps> &c) {
        EXPECT_EQ(c.index(), 2);
        EXPECT_TRUE(c.get<int32_t>().profile == affine.get<int32_t>().profile);
        EXPECT_EQ(c.get<int32_t>().exact_targets, kBatch.targets);
    });
}

}  // namespace
