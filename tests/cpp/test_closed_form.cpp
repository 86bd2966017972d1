/*
 * Checks closed_form_local_score, which either reports a local alignment score without a matrix or
 * declines with known false, against a zero-floored linear-gap Smith-Waterman recurrence. The
 * checks are a hand-built decision table, the same rows with int8_t scores, and random trials.
 * closed_form_equal_scores is compared with the recurrence over every small length and score.
 * lcs_length is compared with a quadratic LCS table at lengths around 64 and 128, plus symbols
 * that appear only in the second sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "farrar/kernels/closed_form.hpp"

using namespace quorvan;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Zero-floored Smith-Waterman with a linear gap score.
int64_t local_dp(const Bytes &a, const Bytes &b, int64_t match, int64_t mismatch, int64_t gap) {
    // Two rolling rows are used. Each cell is the maximum of 0, the diagonal plus the substitution
    // score, and either gap move, and the best cell over the whole table is the local score. Row 0
    // and column 0 stay at 0, so a path must start inside the table. An empty side returns 0.
    std::vector<int64_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    int64_t best = 0;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = 0;
        for (size_t j = 1; j <= b.size(); ++j) {
            const int64_t s = a[i - 1] == b[j - 1] ? match : mismatch;
            cur[j] = std::max({int64_t(0), prev[j - 1] + s, prev[j] + gap, cur[j - 1] + gap});
            best = std::max(best, cur[j]);
        }
        std::swap(prev, cur);
    }
    return best;
}

// Rows are swapped inside the inner loop when j reaches the last column. If b is empty that swap
// never happens, which is why an empty side is answered with 0 directly. cur[0] is never written,
// so the left border stays 0.
uint64_t lcs_dp(const Bytes &a, const Bytes &b) {
    std::vector<uint64_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
            if (j == b.size())
                std::swap(prev, cur);
        }
    return a.empty() || b.empty() ? 0 : prev[b.size()];
}

// Runs the 64-bit channel form directly on the two strings.
KnownScore run(const std::string &q, const std::string &t, int64_t match, int64_t mismatch,
               int64_t gap) {
    const Bytes a = bytes_of(q), b = bytes_of(t);
    return closed_form_local_score(a.data(), a.size(), b.data(), b.size(), match, mismatch, gap);
}

// known says whether the closed form is expected to decide. score is checked only when it is.
struct Row {
    const char *what;
    const char *query, *target;
    int64_t match, mismatch, gap;
    bool known;
    int64_t score;
};

// The decision table from top to bottom, one or more cases per row.
const Row kRows[] = {
    {"1 empty query", "", "AB", 2, -1, 3, true, 0},
    {"1 empty target, positive gap", "AB", "", 5, 5, 9, true, 0},
    {"2 nothing positive", "AAB", "AB", 0, -1, -2, true, 0},
    {"3 equal non-positive, positive gap", "ABC", "DEFG", -1, -1, 2, true, 12},
    {"4 unequal non-positive, positive gap", "AB", "AB", -1, -2, 3, false, 0},
    {"5 equal positive, negative gap", "ABC", "ABCDE", 2, 2, -1, true, 6},
    {"5 equal positive, gap below s/2", "AB", "CD", 3, 3, 2, true, 7},
    {"5 equal positive, gap at most s/2", "AB", "CDE", 5, 5, 2, true, 12},
    {"6 positive gap", "A", "B", 2, -1, 1, false, 0},
    {"6 positive gap, identical inputs", "ACGT", "ACGT", 2, -1, 1, false, 0},
    {"7 identical inputs", "ACGT", "ACGT", 2, -1, -1, true, 8},
    {"7 identical, positive mismatch", "ABCAB", "ABCAB", 2, 1, -1, true, 10},
    {"8 free gaps: match times LCS", "ABCBDAB", "BDCABA", 1, 0, 0, true, 4},
    {"9 disjoint alphabets", "AB", "CD", 2, -1, -1, true, 0},
    {"10 shared symbol, negative gap", "AB", "BC", 2, -1, -1, false, 0},
    {"10 query not longer: flags from the query", "AB", "ABC", 2, -1, -1, false, 0},
    {"10 positive mismatch below match", "ABC", "ABD", 2, 1, -1, false, 0},
    {"10 mismatch above match", "AB", "CD", 1, 3, -1, false, 0},
    {"10 match not positive, mismatch positive", "AB", "CD", -1, 1, -1, false, 0},
};

// The number at the front of each description names the table row it exercises. Row 3 shows the
// recurrence's border rule: "ABC" against "DEFG" with gap 2 can take at most 3 + 4 - 1 = 6 gap
// steps from a zero border cell, giving 12.
TEST(ClosedFormLocal, DecisionTable) {
    for (const Row &row : kRows) {
        const KnownScore got = run(row.query, row.target, row.match, row.mismatch, row.gap);
        EXPECT_EQ(got.known, row.known) << row.what;
        if (row.known && got.known) {
            EXPECT_EQ(got.score, row.score) << row.what;
            // Every known answer is also checked against the recurrence, so the table cannot
            // simply repeat the closed form's own values.
            EXPECT_EQ(got.score, local_dp(bytes_of(row.query), bytes_of(row.target), row.match,
                                          row.mismatch, row.gap))
                << row.what;
        }
    }
}

// The int8_t overload must agree with the 64-bit one on every row, both on whether it decides and
// on the score.
TEST(ClosedFormLocal, TokenFormMatchesChannelForm) {
    for (const Row &row : kRows) {
        const Bytes a = bytes_of(row.query), b = bytes_of(row.target);
        const KnownScore narrow = closed_form_local_score(
            a.data(), a.size(), b.data(), b.size(), int8_t(row.match), int8_t(row.mismatch),
            int8_t(row.gap));
        const KnownScore wide = run(row.query, row.target, row.match, row.mismatch, row.gap);
        EXPECT_EQ(narrow.known, wide.known) << row.what;
        if (narrow.known) {
            EXPECT_EQ(narrow.score, wide.score) << row.what;
        }
    }
    const Bytes a = {1, 2}, b = {3};
    // Sign extension: -128 stays negative.
    EXPECT_EQ(closed_form_local_score(a.data(), 2, b.data(), 1, int8_t(-128), int8_t(-128),
                                      int8_t(3))
                  .score,
              6);
}

// Lengths run from 0 to 6 over 1 to 4 symbols, and a quarter of the trials use identical inputs.
// Requiring more than 1000 decided cases keeps the test from passing on declines alone.
TEST(ClosedFormLocal, EveryKnownScoreIsTheExactScore) {
    std::mt19937_64 rng(11);
    const int64_t values[] = {-3, -2, -1, 0, 1, 2, 3, 5};
    int known = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes a(rng() % 7), b(rng() % 7);
        const int sigma = 1 + int(rng() % 4);
        for (auto &c : a) c = uint8_t(rng() % sigma);
        for (auto &c : b) c = uint8_t(rng() % sigma);
        if (rng() % 4 == 0) b = a;
        const int64_t m = values[rng() % 8], x = values[rng() % 8], g = values[rng() % 8];
        const KnownScore got =
            closed_form_local_score(a.data(), a.size(), b.data(), b.size(), m, x, g);
        if (got.known) {
            ++known;
            ASSERT_EQ(got.score, local_dp(a, b, m, x, g))
                << "m " << m << " x " << x << " g " << g << " n " << a.size() << " m " << b.size();
        }
    }
    EXPECT_GT(known, 1000);
}

// 6 x 6 x 10 x 8 = 2880 cases. Distinct symbols with match equal to mismatch make every pair score
// the same.
TEST(ClosedFormEqualScores, AgreesWithTheRecurrence) {
    for (uint64_t n = 0; n <= 5; ++n)
        for (uint64_t m = 0; m <= 5; ++m)
            for (int64_t s = -3; s <= 6; ++s)
                for (int64_t g = -3; g <= 4; ++g) {
                    // Equal substitution scores make the symbols irrelevant.
                    const Bytes a(n, 1), b(m, 2);
                    ASSERT_EQ(closed_form_equal_scores(n, m, s, g), local_dp(a, b, s, s, g))
                        << n << " " << m << " " << s << " " << g;
                }
}

// Lengths straddle 64 and 128 so that multi-word bit vectors are covered, and alphabet sizes of 2,
// 4 and 256 vary how often symbols repeat.
TEST(LcsLength, WordBoundariesAgreeWithTheDynamicProgram) {
    std::mt19937_64 rng(5);
    const size_t lengths[] = {0, 1, 63, 64, 65, 127, 128, 129, 200};
    for (size_t n : lengths)
        for (size_t m : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(150)}) {
            for (int sigma : {2, 4, 256}) {
                Bytes a(n), b(m);
                for (auto &c : a) c = uint8_t(rng() % sigma);
                for (auto &c : b) c = uint8_t(rng() % sigma);
                ASSERT_EQ(lcs_length(a.data(), n, b.data(), m), lcs_dp(a, b))
                    << n << " " << m << " " << sigma;
            }
        }
}

// a cycles through 0 to 4, so 200 and 201 never occur in it. b_without, which is 0, 1, 2, 3, 4, 0,
// is a subsequence of a, so the LCS is its length, 6.
TEST(LcsLength, SymbolsAbsentFromTheFirstSequenceChangeNothing) {
    Bytes a(65);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = uint8_t(i % 5);
    Bytes b = {0, 1, 200, 2, 201, 3, 4, 0};
    const Bytes b_without = {0, 1, 2, 3, 4, 0};
    EXPECT_EQ(lcs_length(a.data(), a.size(), b.data(), b.size()),
              lcs_length(a.data(), a.size(), b_without.data(), b_without.size()));
    EXPECT_EQ(lcs_length(a.data(), a.size(), b.data(), b.size()), 6u);
    // A long run that carries the borrow across a whole word.
    const Bytes ones(64, 7), shifted = {9, 7, 7};
    // Only the two 7s of {9, 7, 7} can match, so the LCS is 2.
    EXPECT_EQ(lcs_length(ones.data(), 64, shifted.data(), 3), 2u);
}

}  // namespace
