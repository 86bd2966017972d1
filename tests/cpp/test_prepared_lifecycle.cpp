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

#include "backends/tiera.hpp"
#include "farrar/prepared_states.hpp"
#include "channel_inputs.hpp"

// The lane buffers' aligned allocations, with a failure that a test can
// arm: the n-th aligned allocation from now on throws std::bad_alloc.
namespace {
std::atomic<int> g_aligned_failure{-1};
}

void *operator new(std::size_t n, std::align_val_t alignment) {
    if (g_aligned_failure.load() >= 0 && g_aligned_failure.fetch_sub(1) == 0)
        throw std::bad_alloc();
    const std::size_t a = std::size_t(alignment);
    const std::size_t bytes = n == 0 ? a : (n + a - 1) / a * a;
    void *p = std::aligned_alloc(a, bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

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
    std::fill(std::begin(st.symbol_map), std::end(st.symbol_map), kNoProfileRow);
    st.symbol_map['A'] = 0;
    st.symbol_map['C'] = 1;
    st.symbol_map['G'] = 2;
    st.profile.assign(3 * lanes, T(-1));
    st.column_offsets = {0, lanes, 2 * lanes, 0};
    st.h_prev.assign(lanes, T(0));
    st.h_cur.assign(lanes, T(0));
    st.e.assign(lanes, T(0));
    return st;
}

PreparedScore<SimdOps> built_score_of_width_16() {
    PreparedScore<SimdOps> object;
    object.assign(linear_state_with_buffers<int16_t>());
    return object;
}

template <class T>
FarrarLinearBatchState<T> linear_batch_with_lists() {
    FarrarLinearBatchState<T> st;
    static_cast<FarrarLinearState<T> &>(st) = linear_state_with_buffers<T>();
    st.column_offsets.clear();
    st.target_column_offsets = {{0, 32}, {}, {64, 64, 0, 32}};
    st.target_lengths = {2, 0, 4};
    st.target_known_scores = {{}, {0, true}, {}};
    return st;
}

template <class V>
void expect_released(const V &v) {
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(PreparedLifecycle, MoveHandsEveryBufferOverAndKeepsTheSourcesScalars) {
    std::optional<PreparedScore<SimdOps>> source(built_score_of_width_16());
    ASSERT_EQ(source->index(), 1);
    auto &from = source->get<int16_t>();
    ASSERT_FALSE(from.known);
    ASSERT_FALSE(from.profile.empty());
    const void *profile = from.profile.data(), *offsets = from.column_offsets.data(),
               *h_prev = from.h_prev.data(), *h_cur = from.h_cur.data(), *e = from.e.data();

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
    EXPECT_EQ(copied.index(), 255);
    try {
        moved.visit([](auto &) { return 0; });
        ADD_FAILURE() << "a valueless object was visited";
    } catch (const std::bad_variant_access &error) {
        EXPECT_STREQ(error.what(), "std::visit: variant is valueless");
    }
}

TEST(PreparedLifecycle, StatesWithoutAProfileReleaseNothing) {
    PreparedScore<SimdOps> settled;  // a score the closed form settled
    FarrarLinearState<int32_t> known;
    known.known = true;
    known.known_score = 4;
    settled.assign(std::move(known));
    EXPECT_EQ(settled.index(), 2);
    PreparedScore<SimdOps> settled_moved(std::move(settled));
    EXPECT_EQ(settled_moved.get<int32_t>().known_score, 4);
    PreparedAffineScore<SimdOps> empty;
    empty.assign(prepare_farrar_affine<int64_t, SimdOps>(Pair{{}, ids("A")}, 2, -1, -3, -1));
    EXPECT_EQ(empty.index(), 3);
    PreparedAffineScore<SimdOps> from_empty(std::move(empty));
    EXPECT_EQ(from_empty.index(), 3);
}

TEST(PreparedLifecycle, AssigningAnotherWidthReleasesTheOldState) {
    PreparedAffineScore<SimdOps> object;
    EXPECT_EQ(object.index(), 0);
    const Pair pair{ids("ACGTTGCA"), ids("CGTA")};
    object.assign(prepare_farrar_affine<int8_t, SimdOps>(pair, 2, -1, -3, -1));
    EXPECT_EQ(object.index(), 0);
    object.assign(prepare_farrar_affine<int8_t, SimdOps>(pair, 2, -1, -4, -1));
    EXPECT_EQ(object.get<int8_t>().gap_open, -4);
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
    EXPECT_TRUE(affine.get<int64_t>().target_column_offsets.empty());
    EXPECT_EQ(affine_moved.get<int64_t>().target_column_offsets.size(), 3u);
}

TEST(PreparedLifecycle, MoveTakesTheBoundaryColumnsAlong) {
    PreparedAffineScore<SimdOps> object;
    auto state = prepare_farrar_affine<int32_t, SimdOps>(Pair{ids("ACGTA"), ids("GT")}, 2, -1,
                                                         -3, -1);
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
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 16);
        g_aligned_failure = k;
        try {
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
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.profile.data()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.e.data()) % 64, 0u);
    EXPECT_TRUE(a.profile == b.profile);
    EXPECT_EQ(a.column_offsets, b.column_offsets);
    EXPECT_EQ(std::memcmp(a.symbol_map, b.symbol_map, sizeof a.symbol_map), 0);
}

}  // namespace
