/*
 * Checks local alignment scorers against plain int64 programs. The Gotoh affine kernel runs at 8,
 * 16, 32 and 64 bits. The anti-diagonal kernel runs on emulated lanes of a chosen count. The
 * closed-form scorer either returns a known score or declines. Random inputs come from fixed
 * seeds. Scoring parameters are kept small enough that 8-bit scores cannot overflow. `lcs_length`
 * is checked against a row-by-row LCS program across many word boundaries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "emulated_ops.hpp"

// The anti-diagonal kernel runs here on emulated lanes, without a target
// attribute.
#define QV_SIMD_TARGET
#include "farrar/kernels/closed_form_tokens.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "farrar/kernels/gotoh.hpp"

using namespace quorvan;

namespace {

// The emulated striped operations plus the anti-diagonal members.
template <class T, size_t L>
struct DiagonalEmulated : emulated::Ops<T, L> {
    using vector = typename emulated::Ops<T, L>::vector;
    // Both unaligned forms forward to the emulated load and store.
    static vector load_unaligned(const T *p) { return emulated::Ops<T, L>::load(p); }
    static void store_unaligned(T *p, const vector &v) { emulated::Ops<T, L>::store(p, v); }
    // Works lane by lane: a lane whose two inputs are equal takes `if_equal`, otherwise
    // `otherwise`.
    static vector select_equal(const vector &a, const vector &b, const vector &if_equal,
                               const vector &otherwise) {
        vector r;
        for (size_t l = 0; l < L; ++l) r[l] = a[l] == b[l] ? if_equal[l] : otherwise[l];
        return r;
    }
};

// Wraps the lane count so `ops` stays a template over T. It can then be passed where the kernel
// takes an operations template.
template <size_t L>
struct DiagonalLanes {
    template <class T>
    using ops = DiagonalEmulated<T, L>;
};

// Stands for minus infinity. A quarter of the int64 minimum leaves room to add gap scores without
// overflow.
constexpr int64_t kNeg = std::numeric_limits<int64_t>::min() / 4;

// Plain Gotoh in int64; open == extend is the linear gap.
template <class A>
int64_t local_dp(const A &a, const A &b, int64_t match, int64_t mismatch, int64_t open,
                 int64_t extend) {
    // `h` is the previous row of cell scores and `v` the vertical-gap row. `f` is the horizontal
    // gap running along the current row. `open` is the score of a one-symbol gap, so with open -2
    // and extend -1 a gap of 2 scores -3.
    const size_t n = a.size(), m = b.size();
    std::vector<int64_t> h(m + 1, 0), v(m + 1, kNeg);
    int64_t best = 0;
    for (size_t i = 1; i <= n; ++i) {
        // `diag` carries the cell above-left. At column 1 that is the zero border.
        int64_t diag = 0, f = kNeg;
        h[0] = 0;
        for (size_t j = 1; j <= m; ++j) {
            const int64_t up = h[j];
            // Extends a gap from above or opens one from the cell above.
            v[j] = std::max(v[j] + extend, up + open);
            // `h[j - 1]` already holds this row's value, so the horizontal gap runs within the
            // current row.
            f = std::max(f + extend, h[j - 1] + open);
            // The floor at 0 lets an alignment start anywhere. This makes the score local.
            const int64_t cell = std::max(
                {int64_t(0), diag + (a[i - 1] == b[j - 1] ? match : mismatch), v[j], f});
            // The old `h[j]` becomes the above-left cell for column j+1.
            diag = up;
            h[j] = cell;
            best = std::max(best, cell);
        }
    }
    // Empty inputs leave `best` at 0.
    return best;
}

// Row-by-row LCS length. Column 0 stays 0 throughout.
template <class A>
uint64_t lcs_dp(const A &a, const A &b) {
    std::vector<uint64_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Converts characters to byte tokens.
std::vector<uint8_t> ids(const std::string &s) { return {s.begin(), s.end()}; }

// Runs the 8-bit Gotoh kernel on the bytes of two strings.
int64_t gotoh8(const std::string &q, const std::string &t, int8_t match, int8_t mismatch,
               int8_t open, int8_t extend) {
    return gotoh_local_score<int8_t>(reinterpret_cast<const uint8_t *>(q.data()), q.size(),
                                     reinterpret_cast<const uint8_t *>(t.data()), t.size(), match,
                                     mismatch, open, extend);
}

// Signed score type T with unsigned tokens of the same width, over L emulated lanes.
template <class T, size_t L>
int64_t diagonal(const std::vector<std::make_unsigned_t<T>> &q,
                 const std::vector<std::make_unsigned_t<T>> &t, T match, T mismatch, T gap) {
    return diagonal_local_score<T, DiagonalLanes<L>::template ops>(q.data(), q.size(), t.data(), t.size(),
                                                      match, mismatch, gap);
}

// Tokens run from `base` to `base + sigma - 1`. Bases near the top of a width give tokens with the
// high bit set, such as 250..252 for bytes.
template <class Token>
std::vector<Token> random_tokens(std::mt19937_64 &rng, size_t len, uint64_t sigma, uint64_t base) {
    std::vector<Token> out(len);
    for (auto &x : out) x = Token(base + rng() % sigma);
    return out;
}

}  // namespace

// Worked cases. "AACGG" against "AAGG" has 4 matches (8) and a one-symbol gap (-2), giving 6. A
// two-symbol gap costs -3, giving 5, and three cost -4, giving 4. With open -5 and extend 2, a
// 5-symbol gap adds 3 to 4, giving 7. An 8-symbol gap adds 9, giving 13.
TEST(GotohLocal, DocumentedCases) {
    EXPECT_EQ(gotoh8("", "AB", 2, -1, -1, -1), 0);
    EXPECT_EQ(gotoh8("AB", "", 2, -1, 1, 1), 0);
    EXPECT_EQ(gotoh8("A", "C", 2, -1, 1, 1), 1);
    EXPECT_EQ(gotoh8("AACGG", "AAGG", 2, -3, -2, -1), 6);
    EXPECT_EQ(gotoh8("AACCGG", "AAGG", 2, -3, -2, -1), 5);
    EXPECT_EQ(gotoh8("AACCCGG", "AAGG", 2, -3, -2, -1), 4);
    EXPECT_EQ(gotoh8("AACCGG", "AAGG", 2, -3, -3, 0), 5);
    EXPECT_EQ(gotoh8("ACCCCCG", "AG", 2, -3, -5, 2), 7);
    EXPECT_EQ(gotoh8("ACCCCCCCCG", "AG", 2, -3, -5, 2), 13);
}

TEST(GotohLocal, EightBitMinimumIsNeverAddedTo) {
    // With NEG + extend wrapping, -128 - 1 would read as 127.
    EXPECT_EQ(gotoh8("A", "B", 2, -1, -1, -1), 0);
    EXPECT_EQ(gotoh8("AB", "CD", 1, -30, -30, -30), 0);
    EXPECT_EQ(gotoh8("ABCDEFGH", "HGFEDCBA", 1, -7, -7, -7), 1);
    // A positive extend must not lift minus infinity either.
    EXPECT_EQ(gotoh8("A", "B", 2, -1, -3, 5), 0);
}

// Every width is checked on small random sequences over 4 symbols with random parameters.
TEST(GotohLocal, EveryWidthAgainstDynamicProgram) {
    std::mt19937_64 rng(7);
    const size_t lengths[] = {0, 1, 2, 5, 17, 40};
    for (size_t la : lengths) {
        for (size_t lb : lengths) {
            auto q = random_tokens<uint8_t>(rng, la, 4, 0);
            auto t = random_tokens<uint8_t>(rng, lb, 4, 0);
            for (int rep = 0; rep < 6; ++rep) {
                // Each parameter lies in [-3, 3].
                const int64_t p[4] = {int64_t(rng() % 7) - 3, int64_t(rng() % 7) - 3,
                                      int64_t(rng() % 7) - 3, int64_t(rng() % 7) - 3};
                const int64_t want = local_dp(q, t, p[0], p[1], p[2], p[3]);
                // The argument's type selects the score width T.
                const auto run = [&](auto zero) {
                    using T = decltype(zero);
                    return gotoh_local_score<T>(q.data(), la, t.data(), lb, T(p[0]), T(p[1]),
                                                T(p[2]), T(p[3]));
                };
                // With each step worth at most 3, the score bound is 3 * (la + lb). At 17 + 17
                // that is 102, so 8 bits run. At 40 + 5 it is 135, so 8 bits are skipped.
                if ((la + lb) * 3 <= 127) {
                    EXPECT_EQ(run(int8_t{}), want);
                }
                EXPECT_EQ(run(int16_t{}), want);
                EXPECT_EQ(run(int32_t{}), want);
                EXPECT_EQ(run(int64_t{}), want);
            }
        }
    }
}

// Fixed cases on 4 lanes. "ACGT" against "TACG" aligns "ACG" for 3 matches, giving 6.
TEST(DiagonalLocal, DocumentedCases) {
    const auto run = [](const std::string &q, const std::string &t, int8_t mt, int8_t mm,
                        int8_t g) { return diagonal<int8_t, 4>(ids(q), ids(t), mt, mm, g); };
    EXPECT_EQ(run("", "", 2, -1, 1), 0);
    EXPECT_EQ(run("", "A", 2, -1, 1), 0);
    EXPECT_EQ(run("", "ABCDE", 2, -1, 1), 0);
    EXPECT_EQ(run("A", "B", 2, -1, 1), 1);
    EXPECT_EQ(run("AB", "CD", 2, -1, 1), 3);
    EXPECT_EQ(run("ACGT", "TACG", 2, -1, -1), 6);
}

template <class T, size_t L>
void diagonal_random(uint64_t seed, uint64_t sigma, uint64_t base) {
    using Token = std::make_unsigned_t<T>;
    std::mt19937_64 rng(seed);
    // Lengths below, at and above the lane count, and past two lane widths.
    const size_t lengths[] = {0, 1, 2, 3, L - 1, L, L + 1, 2 * L + 1, 37, 100};
    for (size_t la : lengths) {
        for (size_t lb : {size_t(0), size_t(1), size_t(3), L, L + 1, size_t(64)}) {
            auto q = random_tokens<Token>(rng, la, sigma, base);
            auto t = random_tokens<Token>(rng, lb, sigma, base);
            // The 8-bit width only ever sees pairs whose score bound fits.
            const int64_t span =
                sizeof(T) == 1 ? std::min<int64_t>(127 / int64_t(std::max<size_t>(la + lb, 1)), 4) : 4;
            for (int rep = 0; rep < 4; ++rep) {
                const int64_t p[3] = {int64_t(rng() % (2 * span + 1)) - span,
                                      int64_t(rng() % (2 * span + 1)) - span,
                                      int64_t(rng() % (2 * span + 1)) - span};
                // The diagonal kernel takes one gap score, so the reference uses it as both open
                // and extend, which is a linear gap.
                const int64_t want = local_dp(q, t, p[0], p[1], p[2], p[2]);
                ASSERT_EQ((diagonal<T, L>(q, t, T(p[0]), T(p[1]), T(p[2]))), want)
                    << la << "x" << lb << " " << p[0] << " " << p[1] << " " << p[2];
            }
        }
    }
}

// Pairs each width with wide and narrow lane counts, including 1, 2 and 3. Some bases place tokens
// at the top of the token width.
TEST(DiagonalLocal, RandomAgainstDynamicProgram) {
    diagonal_random<int8_t, 64>(1, 3, 0);
    diagonal_random<int8_t, 2>(2, 3, 250);
    diagonal_random<int16_t, 32>(3, 4, 65530);
    diagonal_random<int16_t, 3>(4, 4, 0);
    diagonal_random<int32_t, 16>(5, 5, 0xfffffff0u);
    diagonal_random<int64_t, 8>(6, 5, ~uint64_t(0) - 3);
    diagonal_random<int64_t, 1>(7, 2, 0);
}

// `known` false means the scorer gives no score.
TEST(ClosedFormTokens, DocumentedCases) {
    const std::vector<uint16_t> q3 = {1, 2, 3}, t2 = {4, 5};
    auto cf = [](const auto &q, const auto &t, auto mt, auto mm, auto g) {
        return closed_form_local_score(q.data(), q.size(), t.data(), t.size(), mt, mm, g);
    };
    KnownScore r = cf(q3, t2, int16_t(1), int16_t(1), int16_t(1));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.score, 4);
    r = cf(q3, t2, int16_t(3), int16_t(3), int16_t(1));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.score, 7);
    r = cf(q3, t2, int16_t(-2), int16_t(-2), int16_t(1));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.score, 4);
    EXPECT_FALSE(cf(q3, t2, int16_t(-1), int16_t(-2), int16_t(1)).known);
    EXPECT_FALSE(cf(q3, q3, int16_t(2), int16_t(-1), int16_t(1)).known);
    // The LCS of these two is 4. With gap 0 and mismatch -1, matching the LCS scores 4 * 3 = 12.
    const std::vector<uint32_t> a = {'A', 'B', 'C', 'B', 'D', 'A', 'B'}, b = {'B', 'D', 'C', 'A', 'B', 'A'};
    r = cf(a, b, int32_t(3), int32_t(-1), int32_t(0));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.score, 12);
    // Disjoint alphabets: known 0 below 256, unknown once a token is wider.
    const std::vector<uint64_t> x = {1, 2}, y = {3, 4}, wide = {3, 300};
    r = cf(x, y, int64_t(2), int64_t(-1), int64_t(-1));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.score, 0);
    EXPECT_FALSE(cf(x, wide, int64_t(2), int64_t(-1), int64_t(-1)).known);
    const std::vector<uint16_t> empty;
    // An empty query is known to score 0 even with positive scores.
    r = cf(empty, q3, int16_t(2), int16_t(5), int16_t(3));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.score, 0);
}

// Only scores reported as known are compared. Declining is always allowed. Lengths are 0..8. Every
// fifth pair compares a sequence with itself. Odd reps use tokens 254..256, which cross the 8-bit
// range.
TEST(ClosedFormTokens, KnownScoresAreExact) {
    std::mt19937_64 rng(11);
    for (int rep = 0; rep < 3000; ++rep) {
        const size_t la = rng() % 9, lb = rng() % 9;
        auto q = random_tokens<uint32_t>(rng, la, 3, rep % 2 ? 254 : 0);
        auto t = rep % 5 == 0 ? q : random_tokens<uint32_t>(rng, lb, 3, rep % 2 ? 254 : 0);
        const int32_t mt = int32_t(rng() % 7) - 3, mm = int32_t(rng() % 7) - 3, g = int32_t(rng() % 7) - 3;
        const KnownScore r = closed_form_local_score(q.data(), q.size(), t.data(), t.size(), mt, mm, g);
        if (r.known) {
            ASSERT_EQ(r.score, local_dp(q, t, mt, mm, g, g)) << rep;
        }
    }
}

// `a` uses tokens 1000..1004 and `b` uses 1000..1005, so some of `b` never matches. Lengths cross
// 64 and 128.
TEST(ClosedFormTokens, LcsAcrossWords) {
    std::mt19937_64 rng(5);
    for (size_t la : {1, 63, 64, 65, 128, 130, 300}) {
        auto a = random_tokens<uint16_t>(rng, la, 5, 1000);
        auto b = random_tokens<uint16_t>(rng, 150, 6, 1000);  // token 1005 never in a
        ASSERT_EQ(lcs_length(a.data(), a.size(), b.data(), b.size()), lcs_dp(a, b)) << la;
        auto a64 = random_tokens<uint64_t>(rng, la, 4, uint64_t(1) << 40);
        auto b64 = random_tokens<uint64_t>(rng, 90, 4, uint64_t(1) << 40);
        ASSERT_EQ(lcs_length(a64.data(), a64.size(), b64.data(), b64.size()), lcs_dp(a64, b64));
    }
}
