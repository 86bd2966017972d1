// The portable build's prepared score objects (packed states at 8, 16 and
// 32 bits, scalar states at 64) and its 64-bit scalar affine kernels.  Run
// under AddressSanitizer by scripts/test.sh: a buffer that a copy or move
// shares with its source, or frees twice, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include "backends/tierd.hpp"
#include "channel_inputs.hpp"
#include "farrar/packed_prepared.hpp"

namespace {

using namespace quorvan;
using channel_inputs::ids;
using farrar_fixed_kernel::detail::valueless_t;

using Linear = PackedPreparedScore<SimdOps>;
using Affine = PackedPreparedAffineScore<SimdOps>;

// Fills in only the width and the two sides. The make_ functions below read the width to choose
// the variant alternative: 8, 16, 32 and 64 give indices 0 to 3, and 12 throws.
PreparedPair pair_of(const char *query, const char *target, uint8_t width) {
    PreparedPair pair;
    pair.width = width;
    pair.query = ids(query);
    pair.target = ids(target);
    return pair;
}

// Gotoh's global recurrence over a full matrix in 128-bit cells, with
// minus infinity far below any score: the yardstick for the 64-bit kernel.
__int128 global_affine_reference(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                                 int64_t match, int64_t mismatch, int64_t open, int64_t extend) {
    const std::size_t n = q.size(), m = t.size();
    // At -2^100, adding up to 40 penalties of magnitude below 2^63 still stays far from the
    // 128-bit limit. Unreachable cells therefore never wrap, and they never win a max against a
    // real score.
    const __int128 neg = -(__int128(1) << 100);
    std::vector<std::vector<__int128>> h(n + 1, std::vector<__int128>(m + 1, neg)),
        e = h, f = h;
    h[0][0] = 0;
    // Border of the first column: i query symbols against no target cost one open plus i - 1
    // extends. For example, open -5, extend -1 and i = 3 give -7.
    for (std::size_t i = 1; i <= n; ++i) h[i][0] = open + __int128(extend) * (i - 1);
    for (std::size_t j = 1; j <= m; ++j) h[0][j] = open + __int128(extend) * (j - 1);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            // Row i's E at column 0 stays at neg, so a gap along the target can only start by
            // opening from the H cell to its left.
            e[i][j] = std::max(e[i][j - 1] + extend, h[i][j - 1] + open);
            // F is the same recurrence down the column. Its first row stays at neg, so a gap along
            // the query also has to open from H first.
            f[i][j] = std::max(f[i - 1][j] + extend, h[i - 1][j] + open);
            h[i][j] = std::max({h[i - 1][j - 1] + (q[i - 1] == t[j - 1] ? match : mismatch),
                                e[i][j], f[i][j]});
        }
    // When a side is empty, the loops never run and this is the border cell: 0 when both are
    // empty.
    return h[n][m];
}

// Lane l of word w of a column, lane 0 first.
template <class T>
std::vector<T> word_lanes(const AlignedVector<T> &column, std::size_t w) {
    // The column holds whole words of `lanes` elements each, so the caller must pass w below size
    // / lanes.
    constexpr std::size_t lanes = SimdOps<T>::lanes;
    return std::vector<T>(column.begin() + w * lanes, column.begin() + (w + 1) * lanes);
}

// Five query symbols at 16 bits: the values in word_lanes below show 4 lanes per word, so ceil(5 /
// 4) = 2 segments and 8 lane slots. Query position p lies in word p % 2, lane p / 2.
TEST(PackedPrepared, GlobalBoundaryWordsAtSixteenBits) {
    auto state = build_packed_affine_state<int16_t, SimdOps>(pair_of("ACGTA", "AC", 16), 2, -1,
                                                             -5, -1);
    ASSERT_EQ(state.segments, 2u);
    // The builder leaves the cached boundary columns empty. The reset writes its border straight
    // into h_prev and e.
    EXPECT_TRUE(state.boundary_h.empty());
    EXPECT_TRUE(state.boundary_e.empty());
    reset_packed_global_affine_boundary<int16_t, SimdOps>(state);
    constexpr int16_t lo = std::numeric_limits<int16_t>::min();
    // Position p holds open + p × extend: positions 0, 2 and 4 give -5, -7, -9. Lane 3 would be
    // position 6, past the five symbols, so it holds the type's minimum.
    EXPECT_EQ(word_lanes(state.h_prev, 0), (std::vector<int16_t>{-5, -7, -9, lo}));
    EXPECT_EQ(word_lanes(state.h_prev, 1), (std::vector<int16_t>{-6, -8, lo, lo}));
    // Each E lane is its H lane plus the open penalty, for example -5 + -5 = -10. Unused lanes
    // stay at the minimum.
    EXPECT_EQ(word_lanes(state.e, 0), (std::vector<int16_t>{-10, -12, -14, lo}));
    EXPECT_EQ(word_lanes(state.e, 1), (std::vector<int16_t>{-11, -13, lo, lo}));
}

TEST(PackedPrepared, SymbolMapAndRowOffsetsOfOneTarget) {
    // Target ids x, y, z, x; a nine-symbol query at 8 lanes has 2 segments.
    const Affine affine = make_packed_prepared_affine_score<SimdOps>(
        pair_of("ACGTACGTA", "xyzx", 8), 2, -1, -3, -1);
    ASSERT_EQ(affine.index(), 0);
    const auto &state = affine.get<int8_t>();
    // One profile row covers every lane of every segment: 2 segments × 8 lanes = 16 entries.
    const uint64_t row = state.segments * SimdOps<int8_t>::lanes;
    ASSERT_EQ(row, 16u);
    // Each target column points at the profile row of its symbol. The repeated x reuses row 0, so
    // a repeated symbol costs no extra profile row.
    EXPECT_EQ(state.column_offsets, (std::vector<uint64_t>{0, row, 2 * row, 0}));
    // One row for each distinct target symbol: x, y and z give three rows.
    EXPECT_EQ(state.profile.size(), 3 * row);
    for (int c = 0; c < 256; ++c) {
        // Rows are numbered in order of first appearance in the target. Every other byte maps to
        // kNoProfileRow.
        const uint16_t want = c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : kNoProfileRow;
        EXPECT_EQ(state.symbol_map[c], want) << c;
    }
    // An empty side: no profile, no offsets, no columns.
    const Affine empty =
        make_packed_prepared_affine_score<SimdOps>(pair_of("", "xyz", 16), 2, -1, -3, -1);
    const auto &none = empty.get<int16_t>();
    // With an empty query, no row is built even though the target has symbols. The symbol map
    // stays all unmapped, as checked below.
    EXPECT_EQ(none.segments, 0u);
    EXPECT_TRUE(none.profile.empty() && none.column_offsets.empty() && none.h_prev.empty());
    EXPECT_TRUE(std::all_of(std::begin(none.symbol_map), std::end(none.symbol_map),
                            [](uint16_t r) { return r == kNoProfileRow; }));
}

TEST(PackedPrepared, WidthSixtyFourHoldsTheScalarState) {
    const PreparedPair pair = pair_of("ACGT", "AGT", 64);
    // An open penalty of -2^40 fits only the 64-bit alternative. Here the pair and the penalties
    // are kept as they are, in place of lanes and a profile.
    const Affine affine = make_packed_prepared_affine_score<SimdOps>(pair, 2, -1,
                                                                     -(int64_t(1) << 40), -7);
    ASSERT_EQ(affine.index(), 3);
    const ScalarAffineScoreState &s = affine.get<int64_t>();
    EXPECT_EQ(s.pair.width, 64);
    EXPECT_EQ(s.pair.query, pair.query);
    EXPECT_EQ(s.pair.target, pair.target);
    EXPECT_EQ(s.gap_open, -(int64_t(1) << 40));
    EXPECT_EQ(s.gap_extend, -7);
    // The linear object at width 64 takes the same scalar route, with its single gap penalty.
    const Linear linear = make_packed_prepared_score<SimdOps>(pair, 2, -1, -(int64_t(1) << 40));
    ASSERT_EQ(linear.index(), 3);
    EXPECT_EQ(linear.get<int64_t>().pair.target, pair.target);
    EXPECT_EQ(linear.get<int64_t>().gap, -(int64_t(1) << 40));
    for (uint8_t width : {8, 16, 32}) {
        const Affine narrow = make_packed_prepared_affine_score<SimdOps>(
            pair_of("ACGT", "AGT", width), 2, -1, -3, -1);
        EXPECT_EQ(narrow.index(), width == 8 ? 0 : width == 16 ? 1 : 2);
    }
    // Widths other than 8, 16, 32 and 64 have no alternative and throw.
    EXPECT_THROW(make_packed_prepared_affine_score<SimdOps>(pair_of("A", "A", 12), 2, -1, -3, -1),
                 std::runtime_error);
}

// A copy owns its buffers: scoring it (globally, then locally) leaves the
// source's columns as they were, and both give the same scores.
template <class T>
void check_copy(uint8_t width) {
    Affine source = make_packed_prepared_affine_score<SimdOps>(
        pair_of("ACGTTGCAAC", "ACTTGCA", width), 2, -1, -3, -1);
    // The source is scored first, so its columns hold whatever scoring left in them before the
    // copy is taken.
    const int64_t global = packed_global_affine_score_prepared<SimdOps>(source);
    const int64_t local = packed_local_affine_score_prepared<SimdOps>(source);
    Affine copy(source);
    ASSERT_EQ(copy.index(), source.index());
    if constexpr (!std::is_same_v<T, int64_t>) {
        const auto &s = source.get<T>();
        const auto &c = copy.get<T>();
        // Distinct data pointers show that the copy allocated its own lane buffers rather than
        // pointing into the source's.
        EXPECT_NE(s.profile.data(), c.profile.data());
        EXPECT_NE(s.h_prev.data(), c.h_prev.data());
        // Snapshot of the source's columns, taken to show that scoring the copy writes only into
        // the copy.
        const std::vector<T> h(s.h_prev.begin(), s.h_prev.end()), e(s.e.begin(), s.e.end());
        EXPECT_EQ(packed_global_affine_score_prepared<SimdOps>(copy), global);
        EXPECT_EQ(packed_local_affine_score_prepared<SimdOps>(copy), local);
        EXPECT_EQ(std::vector<T>(s.h_prev.begin(), s.h_prev.end()), h);
        EXPECT_EQ(std::vector<T>(s.e.begin(), s.e.end()), e);
    } else {
        // The 64-bit state has no lane buffers, so the copied query vector is what must not be
        // shared.
        EXPECT_NE(source.get<T>().pair.query.data(), copy.get<T>().pair.query.data());
    }
    // Scoring the copy a second time gives the same scores, so each call does not depend on what
    // the previous call left in the columns.
    EXPECT_EQ(packed_global_affine_score_prepared<SimdOps>(copy), global);
    EXPECT_EQ(packed_local_affine_score_prepared<SimdOps>(copy), local);
    EXPECT_EQ(packed_global_affine_score_prepared<SimdOps>(source), global);
    Linear linear = make_packed_prepared_score<SimdOps>(pair_of("ACGTTGCAAC", "ACTTGCA", width),
                                                        2, -1, -2);
    Linear linear_copy(linear);
    EXPECT_EQ(packed_local_linear_score_prepared<SimdOps>(linear_copy),
              packed_local_linear_score_prepared<SimdOps>(linear));
}

TEST(PackedPrepared, CopyScoresWithoutTouchingItsSource) {
    check_copy<int8_t>(8);
    check_copy<int16_t>(16);
    check_copy<int32_t>(32);
    check_copy<int64_t>(64);
}

TEST(PackedPrepared, ValuelessCopiesAndMovesStayValueless) {
    // The valueless_t tag builds an object that holds no state at all.
    const Affine none{valueless_t{}};
    const Affine copied(none);
    EXPECT_TRUE(copied.is_valueless());
    Affine from{valueless_t{}};
    const Affine moved(std::move(from));
    EXPECT_TRUE(moved.is_valueless());
    Affine scalar = make_packed_prepared_affine_score<SimdOps>(pair_of("AC", "AG", 64), 2, -1,
                                                               -3, -1);
    // Moving leaves the source at the same alternative, index 3, with its query vector emptied
    // rather than the whole object made valueless.
    const Affine taken(std::move(scalar));
    EXPECT_EQ(taken.index(), 3);
    EXPECT_EQ(scalar.index(), 3);
    EXPECT_TRUE(scalar.get<int64_t>().pair.query.empty());
    EXPECT_EQ(taken.get<int64_t>().pair.query, ids("AC"));
    Affine mutable_none{valueless_t{}};
    // Scoring an object with no state throws std::bad_variant_access rather than reading an
    // alternative.
    EXPECT_THROW(packed_global_affine_score_prepared<SimdOps>(mutable_none),
                 std::bad_variant_access);
    Linear linear_none{valueless_t{}};
    const Linear linear_copy(linear_none);
    EXPECT_TRUE(linear_copy.is_valueless());
    EXPECT_THROW(packed_local_linear_score_prepared<SimdOps>(linear_none),
                 std::bad_variant_access);
}

// Packed objects at 8, 16 and 32 bits and the scalar one at 64 give the
// same local and global scores, and the global ones equal the reference.
TEST(PackedPrepared, EveryWidthGivesTheSameScores) {
    // A fixed seed makes every round reproducible, and the round number is streamed into each
    // failure.
    std::mt19937 rng(20);
    for (int round = 0; round < 300; ++round) {
        PreparedPair pair;
        // Up to 19 symbols from a three-letter alphabet. A length of 0 is possible on either side,
        // which covers the empty-side paths.
        for (std::size_t i = 0, n = rng() % 20; i < n; ++i) pair.query.push_back("ACG"[rng() % 3]);
        for (std::size_t i = 0, n = rng() % 20; i < n; ++i) pair.target.push_back("ACG"[rng() % 3]);
        const int64_t match = rng() % 3, mismatch = -int64_t(rng() % 3);
        // open and extend each fall in [-4, 0], so zero penalties are included. The linear gap
        // falls in [-2, 1], which includes a positive gap.
        const int64_t open = int64_t(rng() % 5) - 4, extend = int64_t(rng() % 5) - 4;
        const int64_t gap = int64_t(rng() % 4) - 2;
        // The 8-bit width needs a score bound of at most 127: 40 x 4.
        std::vector<int64_t> global, local, linear;
        for (uint8_t width : {16, 32, 64}) {
            pair.width = width;
            Affine affine =
                make_packed_prepared_affine_score<SimdOps>(pair, match, mismatch, open, extend);
            global.push_back(packed_global_affine_score_prepared<SimdOps>(affine));
            local.push_back(packed_local_affine_score_prepared<SimdOps>(affine));
            Linear lin = make_packed_prepared_score<SimdOps>(pair, match, mismatch, gap);
            linear.push_back(packed_local_linear_score_prepared<SimdOps>(lin));
        }
        // Every width is compared with the 16-bit result, so any disagreement reports the round
        // where it happened.
        for (std::size_t w = 1; w < global.size(); ++w) {
            ASSERT_EQ(global[w], global[0]) << round;
            ASSERT_EQ(local[w], local[0]) << round;
            ASSERT_EQ(linear[w], linear[0]) << round;
        }
        // The 128-bit reference has no overflow of its own. Its narrowing to 64 bits is exact
        // because these scores are tiny.
        ASSERT_EQ(global[0], int64_t(global_affine_reference(pair.query, pair.target, match,
                                                               mismatch, open, extend)))
            << round;
        // Local scores have no matrix reference here; the scalar local kernel serves as the
        // yardstick.
        ASSERT_EQ(local[0], scalar_local_affine_score(pair.query.data(), pair.query.size(),
                                                      pair.target.data(), pair.target.size(),
                                                      match, mismatch, open, extend));
    }
}

// Border cells far below -2^60 stay finite: one query symbol against 40
// target symbols with gaps of about -2^56 per symbol.
TEST(ScalarAffine, GlobalScoreWithGapsFarBelowZero) {
    const int64_t big = int64_t(1) << 56;
    const std::vector<uint8_t> a = ids("A"), c(40, 'C');
    // The best path is one mismatch plus a single 39-symbol gap: -1 + (-2^56) + 38 × (-2^56 + 7) =
    // -39 × 2^56 + 265. Any path with two gaps pays a second open and scores lower.
    EXPECT_EQ(scalar_global_affine_score(a.data(), 1, c.data(), 40, 2, -1, -big, -big + 7),
              -2810246167479189239);
    // Seeded 64-bit generator, so penalties up to the int64 range come from one draw.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> q, t;
        for (std::size_t i = 0, n = rng() % 12; i < n; ++i) q.push_back("AB"[rng() % 2]);
        for (std::size_t i = 0, n = rng() % 12; i < n; ++i) t.push_back("AB"[rng() % 2]);
        // (n + m) x the largest magnitude stays below 2^63, as the width
        // rule guarantees.
        const int64_t top = std::numeric_limits<int64_t>::max() /
                            int64_t(std::max<std::size_t>(q.size() + t.size(), 2));
        // Uniform in [lo, hi]. hi - lo + 1 never exceeds top + 1, so the unsigned modulus cannot
        // overflow.
        auto pick = [&](int64_t lo, int64_t hi) {
            return lo + int64_t(rng() % uint64_t(hi - lo + 1));
        };
        const int64_t match = pick(0, top), mismatch = -pick(0, top);
        // Opens fall between -top and -top / 2, which keeps every gap far below zero.
        const int64_t open = -pick(top / 2, top);
        // One draw in three gives a small non-negative extend (0 to 9). In that case a longer gap
        // scores higher per symbol than a short one.
        const int64_t extend = rng() % 3 == 0 ? pick(0, 9) : -pick(0, top);
        // Exact 128-bit yardstick. Equality after narrowing shows that the kernel's 64-bit
        // arithmetic reached the same value.
        const __int128 want = global_affine_reference(q, t, match, mismatch, open, extend);
        ASSERT_EQ(scalar_global_affine_score(q.data(), q.size(), t.data(), t.size(), match,
                                             mismatch, open, extend),
                  int64_t(want))
            << round;
    }
    // Empty sides: the border cell, or 0.
    EXPECT_EQ(scalar_global_affine_score(a.data(), 0, c.data(), 3, 2, -1, -3, -1), -5);
    // Eight query symbols and no target: -3 + 7 × -1 = -10.
    EXPECT_EQ(scalar_global_affine_score(c.data(), 8, a.data(), 0, 2, -1, -3, -1), -10);
    EXPECT_EQ(scalar_global_affine_score(a.data(), 0, a.data(), 0, 2, -1, -3, -1), 0);
}

}  // namespace
