#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dp_reference.hpp"
#include "metrics/levenshtein.hpp"

using namespace quorvan;

namespace {

uint64_t run(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint64_t cutoff) {
    return levenshtein_distance_bytes(a.data(), a.size(), b.data(), b.size(), cutoff);
}

TEST(LevenshteinKernels, RandomAgainstDynamicProgram) {
    std::mt19937_64 rng(99);
    const size_t lengths[] = {0, 1, 2, 31, 63, 64, 65, 127, 128, 129, 191, 192, 193, 500};
    for (size_t la : lengths) {
        for (size_t lb : lengths) {
            int sigma = (la + lb) % 3 == 0 ? 2 : 256;
            std::vector<uint8_t> a(la), b(lb);
            for (auto &x : a) x = uint8_t(rng() % sigma);
            for (auto &x : b) x = uint8_t(rng() % sigma);
            uint64_t d = levenshtein_dp(a, b);
            ASSERT_EQ(run(a, b, kNoCutoff), d) << la << " " << lb;
            for (uint64_t c : {uint64_t(0), d ? d - 1 : 0, d, d + 1}) {
                uint64_t expected = (la == 0 || lb == 0 || d <= c) ? d : c + 1;
                ASSERT_EQ(run(a, b, c), expected) << la << " " << lb << " c=" << c;
            }
        }
    }
}

using Bytes = std::vector<uint8_t>;

// A copy of `a` with about one edit in `every` (substitution, insertion,
// deletion).
Bytes edited(std::mt19937_64 &rng, Bytes a, int sigma, size_t every) {
    const size_t edits = a.size() / every + 1;
    for (size_t k = 0; k < edits && !a.empty(); ++k) {
        const size_t p = rng() % a.size();
        switch (rng() % 3) {
            case 0: a[p] = uint8_t(rng() % sigma); break;
            case 1: a.insert(a.begin() + p, uint8_t(rng() % sigma)); break;
            default: a.erase(a.begin() + p);
        }
    }
    return a;
}

template <class T>
uint64_t run_tokens(const Bytes &a, const Bytes &b, uint64_t cutoff) {
    // Shifted to the top of the width, so tokens never collide by truncation.
    const uint64_t offset = uint64_t(T(~T(0))) - 300;
    std::vector<T> ta, tb;
    for (uint8_t x : a) ta.push_back(T(x + offset));
    for (uint8_t x : b) tb.push_back(T(x + offset));
    return levenshtein_distance(ta, tb, cutoff);
}

// Long pairs: the band (with a cutoff) and the growing band (without) give
// the results of the full block form, at the word boundaries and past them,
// for cutoffs around the distance and around the length difference.
TEST(LevenshteinKernels, BandsAgainstDynamicProgram) {
    std::mt19937_64 rng(31);
    const size_t lengths[] = {65, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025, 3000};
    for (size_t la : lengths) {
        for (int shape = 0; shape < 4; ++shape) {
            const int sigma = shape == 3 ? 256 : 4;
            Bytes a(la);
            for (auto &x : a) x = uint8_t(rng() % sigma);
            Bytes b;
            if (shape == 0) b = edited(rng, a, sigma, 10);
            else if (shape == 1) b = edited(rng, a, sigma, 100);
            else {
                b.resize(shape == 2 ? la / 2 + rng() % la : la + 3);
                for (auto &x : b) x = uint8_t(rng() % sigma);
            }
            const uint64_t d = levenshtein_dp(a, b);
            const uint64_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
            ASSERT_EQ(run(a, b, kNoCutoff), d) << la << " " << b.size();
            ASSERT_EQ(run(b, a, kNoCutoff), d) << b.size() << " " << la;
            ASSERT_EQ(run_tokens<uint16_t>(a, b, kNoCutoff), d);
            std::vector<uint64_t> cutoffs = {0, 1, 63, 64, 65, 200, gap, gap + 1, d + 64,
                                             a.size(), b.size(), uint64_t(1) << 62};
            for (uint64_t e = 0; e < 3; ++e) {
                if (d + e >= 1) cutoffs.push_back(d + e - 1);  // d - 1, d, d + 1
                if (gap + e >= 1) cutoffs.push_back(gap + e - 1);
                if (d >= 64 + e) cutoffs.push_back(d - 64 - e);
            }
            for (uint64_t c : cutoffs) {
                const uint64_t expected = d <= c ? d : c + 1;
                ASSERT_EQ(run(a, b, c), expected) << la << " " << b.size() << " c=" << c;
                ASSERT_EQ(run(b, a, c), expected) << b.size() << " " << la << " c=" << c;
                ASSERT_EQ(run_tokens<uint64_t>(a, b, c), expected) << la << " c=" << c;
            }
        }
    }
}

// The band itself: for every k at least the length difference it returns
// the distance when that is at most k, and otherwise the cost of some
// alignment (so at least the distance and above k) or the give-up value,
// which the growing band relies on.
TEST(LevenshteinKernels, BandReturnsAnAlignmentCost) {
    std::mt19937_64 rng(37);
    size_t gave_up = 0;
    for (size_t la : {65, 130, 300, 700, 2000}) {
        for (int sigma : {2, 4, 26}) {
            Bytes a(la);
            for (auto &x : a) x = uint8_t(rng() % sigma);
            const Bytes b = sigma == 26 ? edited(rng, a, sigma, 8) : edited(rng, a, sigma, 3);
            const uint64_t d = levenshtein_dp(a, b);
            const uint64_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
            const ByteBlockMasks masks(a.data(), a.size());
            for (uint64_t k = gap; k <= std::max(a.size(), b.size()); k += 1 + k / 8) {
                const uint64_t got = detail::levenshtein_band(a.size(), b.data(), b.size(), k, k + k % 3 * k / 2, masks);
                if (d <= k) {
                    ASSERT_EQ(got, d) << la << " k=" << k;
                } else {
                    ASSERT_GT(got, k) << la << " k=" << k;
                    ASSERT_GE(got, d) << la << " k=" << k;
                    gave_up += got == detail::kBandGaveUp;
                }
            }
        }
    }
    EXPECT_GT(gave_up, 0u);  // the early end is exercised
}

// The growing band on long pairs at several edit rates: narrow runs give up
// and the next band follows their rate, or finish with a cost that becomes
// the next band.
TEST(LevenshteinKernels, GrowingBandOnLongPairs) {
    std::mt19937_64 rng(41);
    for (size_t every : {100, 20, 10, 4}) {
        Bytes a(10000);
        for (auto &x : a) x = uint8_t("ACGT"[rng() % 4]);
        const Bytes b = edited(rng, a, 4, every);
        const uint64_t d = levenshtein_dp(a, b);
        ASSERT_EQ(run(a, b, kNoCutoff), d) << every;
        ASSERT_EQ(run(b, a, kNoCutoff), d) << every;
        ASSERT_EQ(run(a, b, d - 1), d) << every;
        ASSERT_EQ(run(a, b, d), d) << every;
    }
}

// The bounds: the symbol counts never exceed the distance, the diagonal
// alignment never falls below it, on pairs where each is tight and where it
// is loose.
TEST(LevenshteinKernels, CountAndDiagonalBounds) {
    std::mt19937_64 rng(43);
    for (size_t la : {0, 1, 5, 64, 300, 600}) {
        for (int shape = 0; shape < 4; ++shape) {
            const int sigma = shape == 0 ? 2 : 26;
            Bytes a(la);
            for (auto &x : a) x = uint8_t(rng() % sigma);
            Bytes b;
            if (shape == 1) b = edited(rng, a, sigma, 5);
            else if (shape == 2) b.assign(la / 2 + 1, uint8_t(200));  // no common symbol
            else {
                b.resize(la + rng() % 40);
                for (auto &x : b) x = uint8_t(rng() % sigma);
            }
            const uint64_t d = levenshtein_dp(a, b);
            for (int side = 0; side < 2; ++side) {
                const Bytes &p = side ? b : a, &q = side ? a : b;
                const uint64_t lo = detail::symbol_count_lower_bound(p.data(), p.size(), q.data(), q.size());
                const uint64_t hi = detail::diagonal_upper_bound(p.data(), p.size(), q.data(), q.size());
                ASSERT_LE(lo, d) << la << " " << shape;
                ASSERT_GE(hi, d) << la << " " << shape;
                if (shape == 2) {
                    ASSERT_EQ(lo, d);
                }
                std::vector<uint32_t> wp(p.begin(), p.end()), wq(q.begin(), q.end());
                ASSERT_LE(detail::symbol_count_lower_bound(wp.data(), wp.size(), wq.data(), wq.size()), d);
            }
        }
    }
}

// Long unrelated pairs, where the bounds decide the road: without a cutoff,
// and with cutoffs around the distance and around both bounds.
TEST(LevenshteinKernels, UnrelatedLongPairs) {
    std::mt19937_64 rng(47);
    for (size_t la : {511, 512, 513, 2000, 5000}) {
        for (int sigma : {2, 4, 26, 256}) {
            Bytes a(la), b(la - la / 7 + rng() % (la / 3));
            for (auto &x : a) x = uint8_t(rng() % sigma);
            for (auto &x : b) x = uint8_t(rng() % sigma);
            // Disjoint alphabets for one size: the count bound meets the
            // diagonal one.
            if (sigma == 256 && la == 2000) {
                for (auto &x : a) x = uint8_t(x & 0xFE);
                for (auto &x : b) x = uint8_t(x | 1);
            }
            const uint64_t d = levenshtein_dp(a, b);
            const uint64_t lo = detail::symbol_count_lower_bound(a.data(), a.size(), b.data(), b.size());
            const uint64_t hi = detail::diagonal_upper_bound(a.data(), a.size(), b.data(), b.size());
            ASSERT_EQ(run(a, b, kNoCutoff), d) << la << " " << sigma;
            ASSERT_EQ(run(b, a, kNoCutoff), d) << la << " " << sigma;
            ASSERT_EQ(run_tokens<uint16_t>(a, b, kNoCutoff), d);
            std::vector<uint64_t> cutoffs;
            for (uint64_t base : {d, lo, hi})
                for (uint64_t e = 0; e < 3; ++e)
                    if (base + e >= 1) cutoffs.push_back(base + e - 1);
            for (uint64_t c : cutoffs) {
                const uint64_t expected = d <= c ? d : c + 1;
                ASSERT_EQ(run(a, b, c), expected) << la << " " << sigma << " c=" << c;
                ASSERT_EQ(run(b, a, c), expected) << la << " " << sigma << " c=" << c;
                ASSERT_EQ(run_tokens<uint64_t>(a, b, c), expected) << la << " c=" << c;
            }
        }
    }
}

TEST(LevenshteinKernels, ShortFormAtFullWord) {
    std::vector<uint8_t> a(64, 'a'), b(64, 'a');
    b[63] = 'b';
    EXPECT_EQ(levenshtein_distance_short(a.data(), 64, b.data(), 64, kNoCutoff), 1u);
    EXPECT_EQ(levenshtein_distance_short(a.data(), 64, b.data(), 0, 3), 64u);
}

}  // namespace
