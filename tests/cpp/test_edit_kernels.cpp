// OSA and Indel kernels against plain full-matrix programs, on every form:
// byte spans, 8-bit tokens and the hash-map token widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dp_reference.hpp"
#include "metrics/indel.hpp"
#include "metrics/osa.hpp"

using namespace quorvan;

namespace {

using Seq = std::vector<uint64_t>;

// Adds `offset` to each symbol and narrows the sum to T. The offsets from `check_width` keep every
// sum in range. For uint16_t: 65535 - 300 + 255 = 65490.
template <class T>
std::vector<T> as(const Seq &s, uint64_t offset) {
    std::vector<T> out;
    for (uint64_t x : s) out.push_back(T(x + offset));
    return out;
}

// Symbols are written as bytes and, shifted to the top of each width, as
// wider tokens, so wide tokens never collide through truncation.
template <class T>
void check_width(const Seq &a, const Seq &b, uint64_t osa, uint64_t indel) {
    // Bytes keep their values. Each wider type maps symbols 0..255 to max-300..max-45, so distinct
    // symbols stay distinct. For uint16_t, 0 becomes 65235 and 255 becomes 65490.
    const uint64_t offset = sizeof(T) == 1 ? 0 : (uint64_t(T(~T(0))) - 300);
    const auto qa = as<T>(a, offset), qb = as<T>(b, offset);
    // These are the vector overloads. The message gives the token width in bytes and both lengths,
    // so a failure points at one form and size.
    EXPECT_EQ(osa_distance(qa, qb), osa) << sizeof(T) << " " << a.size() << " " << b.size();
    EXPECT_EQ(indel_distance(qa, qb), indel) << sizeof(T) << " " << a.size() << " " << b.size();
}

// Tries every pair of lengths, including empty, one, and sizes on both sides of 64 and above 128.
// Each pair is run with alphabets of 2, 5 and all 256 byte values. A fixed seed makes every
// failure repeatable.
TEST(EditKernels, RandomAgainstFullMatrix) {
    std::mt19937_64 rng(17);
    const size_t lengths[] = {0, 1, 2, 3, 31, 63, 64, 65, 100, 130};
    for (size_t la : lengths) {
        for (size_t lb : lengths) {
            for (int sigma : {2, 5, 256}) {
                Seq a(la), b(lb);
                for (auto &x : a) x = rng() % sigma;
                for (auto &x : b) x = rng() % sigma;
                // Adjacent swaps of a copy make transpositions count.
                if (sigma == 5 && la == lb && la > 1) {
                    // `la > 1` keeps `la - 1` nonzero for the modulo below. Each `p` is at most
                    // `la - 2`, so `p + 1` stays in range.
                    b = a;
                    for (int k = 0; k < 3; ++k) {
                        size_t p = rng() % (la - 1);
                        std::swap(b[p], b[p + 1]);
                    }
                }
                // The full-matrix results are computed once and then compared against the
                // pointer-and-length byte forms and all four token widths.
                const uint64_t osa = osa_dp(a, b), indel = indel_dp(a, b);
                const auto ba = as<uint8_t>(a, 0), bb = as<uint8_t>(b, 0);
                // ASSERT stops at the first mismatch, and the lengths identify the failing pair
                // under the fixed seed.
                ASSERT_EQ(osa_distance(ba.data(), la, bb.data(), lb), osa) << la << " " << lb;
                ASSERT_EQ(indel_distance_bytes(ba.data(), la, bb.data(), lb), indel) << la << " " << lb;
                check_width<uint8_t>(a, b, osa, indel);
                check_width<uint16_t>(a, b, osa, indel);
                check_width<uint32_t>(a, b, osa, indel);
                check_width<uint64_t>(a, b, osa, indel);
            }
        }
    }
}

// Rolling-row programs for the long pairs, where the full matrices of
// dp_reference.hpp would be too large.
uint64_t osa_rows(const Seq &a, const Seq &b) {
    // `back`, `prev` and `cur` hold rows i-2, i-1 and i. `back` is only read when i > 1, and by
    // then it holds a filled row.
    std::vector<uint64_t> back(b.size() + 1, 0), prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Deletion, insertion, or a substitution that costs 0 when the symbols match.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
            // This is the transposition step, taken from two rows and two columns back. For a =
            // "xy" and b = "yx", at i = j = 2 it gives back[0] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cur[j] = std::min(cur[j], back[j - 2] + 1);
        }
        // The order matters. `back` must take row i-1 before `prev` takes row i. The stale row
        // left in `cur` is fully overwritten on the next pass.
        std::swap(back, prev);
        std::swap(prev, cur);
    }
    // For an empty `a` the loop never runs, and row 0 gives b.size().
    return prev[b.size()];
}

// Computes the longest common subsequence length row by row, then turns it into the indel
// distance. Column 0 stays 0 because a prefix has no common subsequence with an empty one.
uint64_t indel_rows(const Seq &a, const Seq &b) {
    std::vector<uint64_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    // Indel distance is la + lb - 2 * LCS. For "abc" against "ac": 3 + 2 - 2*2 = 1.
    return a.size() + b.size() - 2 * prev[b.size()];
}

// A copy of `a` with about one edit in ten (substitutions, insertions,
// deletions, adjacent swaps).
Seq edited(std::mt19937_64 &rng, Seq a, int sigma) {
    // A length of 65 gets 7 edits and a length of 5 gets 1. Deletions can shrink `a`, and the loop
    // stops once it is empty.
    const size_t edits = a.size() / 10 + 1;
    for (size_t k = 0; k < edits && !a.empty(); ++k) {
        // `p` is drawn from the current size, so an insertion always goes before an existing
        // element and never at the end.
        const size_t p = rng() % a.size();
        switch (rng() % 4) {
            case 0: a[p] = rng() % sigma; break;
            case 1: a.insert(a.begin() + p, rng() % sigma); break;
            case 2: a.erase(a.begin() + p); break;
            default:
                // When `p` is the last index there is no neighbour, so that edit does nothing.
                if (p + 1 < a.size()) std::swap(a[p], a[p + 1]);
        }
    }
    // `a` was taken by value, so the caller's sequence is unchanged.
    return a;
}

// Lengths sit at and around multiples of 64, up to 1025. They are paired with an edited copy and
// with random partners of several sizes. Each partner is checked in both argument orders.
TEST(EditKernels, MultiWordFormsAgainstRowPrograms) {
    std::mt19937_64 rng(23);
    const size_t lengths[] = {65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 1023, 1024, 1025};
    const size_t partners[] = {1, 2, 64, 65, 129, 300};
    // Row programs give the expected values. The byte forms are then checked with ASSERT, and all
    // four widths through `check_width`.
    auto check = [&](const Seq &a, const Seq &b) {
        const uint64_t osa = osa_rows(a, b), indel = indel_rows(a, b);
        const auto ba = as<uint8_t>(a, 0), bb = as<uint8_t>(b, 0);
        ASSERT_EQ(osa_distance(ba.data(), a.size(), bb.data(), b.size()), osa) << a.size() << " " << b.size();
        ASSERT_EQ(indel_distance_bytes(ba.data(), a.size(), bb.data(), b.size()), indel)
            << a.size() << " " << b.size();
        check_width<uint8_t>(a, b, osa, indel);
        check_width<uint16_t>(a, b, osa, indel);
        check_width<uint32_t>(a, b, osa, indel);
        check_width<uint64_t>(a, b, osa, indel);
    };
    for (size_t la : lengths) {
        for (int sigma : {2, 5, 256}) {
            Seq a(la);
            for (auto &x : a) x = rng() % sigma;
            // An edited copy gives a similar pair with a small distance, unlike the random
            // partners below.
            check(a, edited(rng, a, sigma));
            for (size_t lb : partners) {
                Seq b(lb);
                for (auto &x : b) x = rng() % sigma;
                check(a, b);
                check(b, a);
            }
        }
    }
    // Long similar pairs, whose small distances depend on every word.
    for (size_t la : {2000, 5000}) {
        // With 4 symbols, 2000 gives 201 edits.
        Seq a(la);
        for (auto &x : a) x = rng() % 4;
        check(a, edited(rng, a, 4));
    }
}

// Runs the short forms with a 64-symbol query, so the last position falls on bit 63.
TEST(EditKernels, ShortFormsAtFullWord) {
    // A transposition in the query's last two positions (bit 63 of the word).
    std::vector<uint8_t> a(64, 'a');
    a[62] = 'x';
    a[63] = 'y';
    std::vector<uint8_t> b = a;
    std::swap(b[62], b[63]);
    // One transposition for OSA.
    EXPECT_EQ(osa_distance_short(a.data(), 64, b.data(), 64), 1u);
    // Indel needs one deletion and one insertion to move one symbol.
    EXPECT_EQ(indel_distance_short(a.data(), 64, b.data(), 64), 2u);
    // Against an empty second sequence, every query symbol is deleted.
    EXPECT_EQ(osa_distance_short(a.data(), 64, b.data(), 0), 64u);
    EXPECT_EQ(indel_distance_short(a.data(), 64, b.data(), 0), 64u);
}

}  // namespace
