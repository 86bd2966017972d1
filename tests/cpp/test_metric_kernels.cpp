// Hamming and unrestricted Damerau-Levenshtein kernels at every token width
// against plain loops, across the block boundaries of the counting steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <vector>

#include "metrics/hamming.hpp"
#include "metrics/true_damerau.hpp"

namespace {

// Counts the positions among the first a.size() where the two tokens differ; every caller passes
// vectors of equal length.
template <class T>
uint64_t plain_hamming(const std::vector<T> &a, const std::vector<T> &b) {
    uint64_t d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += a[i] != b[i];
    return d;
}

// Sweeps every length from 0 to 300 at three alphabet sizes, so each count ends at every offset
// within the kernel's blocks. Seeding with sizeof(T) gives each width its own repeatable sequence.
template <class T>
void check_hamming_width() {
    std::mt19937_64 rng(sizeof(T));
    for (size_t n = 0; n <= 300; ++n) {
        for (unsigned alphabet : {2u, 3u, 255u}) {
            std::vector<T> a(n), b(n);
            // Tokens are the top `alphabet` values of T, counting down from all ones: for uint16_t
            // and alphabet 3 they are 65535, 65534 and 65533.
            for (size_t i = 0; i < n; ++i) {
                // High bits set too, so a narrow compare would be caught.
                a[i] = T(~T(0) - T(rng() % alphabet));
                b[i] = T(~T(0) - T(rng() % alphabet));
            }
            // The kernel takes the length as its own argument; here it equals both vectors' size.
            ASSERT_EQ(quorvan::hamming_distance(a, b, n), plain_hamming(a, b)) << n;
        }
    }
}

}  // namespace

// The four unsigned token widths from 8 to 64 bits, each checked against the plain loop.
TEST(HammingKernels, EveryWidthMatchesPlainCount) {
    check_hamming_width<uint8_t>();
    check_hamming_width<uint16_t>();
    check_hamming_width<uint32_t>();
    check_hamming_width<uint64_t>();
}

TEST(HammingKernels, BytesAllEqualAndAllDifferent) {
    // The lengths sit on both sides of 32, 64 and 1024, so full blocks and leftover tails are both
    // checked. Every byte equal must give 0, and every byte different must give n.
    for (size_t n : {0, 1, 31, 32, 33, 63, 64, 65, 1024, 1025}) {
        std::vector<uint8_t> a(n, 7), b(n, 7), c(n, 8);
        EXPECT_EQ(quorvan::hamming_distance_bytes(a.data(), b.data(), n), 0u);
        EXPECT_EQ(quorvan::hamming_distance_bytes(a.data(), c.data(), n), n);
    }
}

namespace {

// Textbook Lowrance-Wagner with the full alphabet array; independent of the
// kernel's last-row map.
uint64_t plain_true_damerau(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    // The table is shifted by one in each direction: row 0 and column 0 stay at inf, and
    // d[i+1][j+1] holds the distance between the first i symbols of a and the first j of b.
    size_t n = a.size(), m = b.size();
    // n + m is larger than any real distance, so a term built on inf never wins the minimum.
    uint64_t inf = n + m;
    std::vector<std::vector<uint64_t>> d(n + 2, std::vector<uint64_t>(m + 2, inf));
    for (size_t i = 0; i <= n; ++i) d[i + 1][1] = i;
    for (size_t j = 0; j <= m; ++j) d[1][j + 1] = j;
    // da maps each symbol to the last row of a where it occurred. Sixteen entries cover the
    // symbols below 16 that both tests draw.
    std::vector<size_t> da(16, 0);
    for (size_t i = 1; i <= n; ++i) {
        // db is the last column in this row where b matched a[i - 1].
        size_t db = 0;
        for (size_t j = 1; j <= m; ++j) {
            // With no earlier match, k or l is 0; every cell of row 0 is inf and column 0 is inf
            // from row 1 on, so the transposition term cannot win.
            size_t k = da[b[j - 1]], l = db;
            uint64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            if (cost == 0) db = j;
            // The last term deletes the i - k - 1 symbols between the pair, pays 1 for the swap
            // and inserts j - l - 1. For a = "ab" and b = "ba" at i = j = 2: k = l = 1, so the
            // term is d[1][1] + 0 + 1 + 0 = 1.
            d[i + 1][j + 1] = std::min({d[i][j] + cost, d[i + 1][j] + 1, d[i][j + 1] + 1,
                                        d[k][l] + (i - k - 1) + 1 + (j - l - 1)});
        }
        // da is updated only after the row, so during row i it still shows rows before i.
        da[a[i - 1]] = i;
    }
    return d[n + 1][m + 1];
}

// Adds the same offset to every symbol, so distances are unchanged while the tokens sit high in
// the wider types. For uint16_t, 60000 plus symbols up to 15 stays below 65536.
template <class T>
std::vector<T> widen(const std::vector<uint32_t> &v, T offset) {
    std::vector<T> out;
    for (uint32_t x : v) out.push_back(T(offset + T(x)));
    return out;
}

}  // namespace

TEST(TrueDamerauKernels, EveryWidthMatchesPlainTable) {
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        // Lengths 0 to 39 over 1 to 6 symbols, so repeats and transposable pairs are common.
        size_t n = rng() % 40, m = rng() % 40;
        unsigned alphabet = 1 + rng() % 6;
        std::vector<uint32_t> a(n), b(m);
        for (auto &x : a) x = rng() % alphabet;
        for (auto &x : b) x = rng() % alphabet;
        uint64_t want = plain_true_damerau(a, b);
        EXPECT_EQ(quorvan::true_damerau_distance(widen<uint8_t>(a, 0), widen<uint8_t>(b, 0)), want);
        EXPECT_EQ(quorvan::true_damerau_distance(widen<uint16_t>(a, 60000),
                                                 widen<uint16_t>(b, 60000)),
                  want);
        EXPECT_EQ(quorvan::true_damerau_distance(widen<uint32_t>(a, 1u << 31),
                                                 widen<uint32_t>(b, 1u << 31)),
                  want);
        EXPECT_EQ(quorvan::true_damerau_distance(widen<uint64_t>(a, uint64_t(1) << 63),
                                                 widen<uint64_t>(b, uint64_t(1) << 63)),
                  want);
    }
}

// Around the stack road's limit of 64 symbols per side (both sides at most
// 64 take it, anything longer the heap table), with transposition-rich
// inputs from a small alphabet.
TEST(TrueDamerauKernels, ShortAndTableRoadsAtTheirBoundary) {
    std::mt19937 rng(11);
    const size_t lengths[] = {1, 2, 8, 31, 63, 64, 65, 70};
    for (size_t n : lengths) {
        for (size_t m : lengths) {
            for (unsigned alphabet : {2u, 3u, 16u}) {
                std::vector<uint32_t> a(n), b(m);
                for (auto &x : a) x = rng() % alphabet;
                for (auto &x : b) x = rng() % alphabet;
                if (n == m && alphabet == 3)  // a copy with adjacent swaps
                    for (size_t k = 0; k < n / 4; ++k) {
                        b = a;
                        // p lies in 0..n-2, so p + 1 is a valid index whenever n exceeds 1.
                        const size_t p = rng() % (n > 1 ? n - 1 : 1);
                        if (p + 1 < n) std::swap(b[p], b[p + 1]);
                    }
                const uint64_t want = plain_true_damerau(a, b);
                ASSERT_EQ(quorvan::true_damerau_distance(widen<uint8_t>(a, 0), widen<uint8_t>(b, 0)), want)
                    << n << " " << m;
                ASSERT_EQ(quorvan::true_damerau_distance(widen<uint64_t>(a, uint64_t(1) << 63),
                                                         widen<uint64_t>(b, uint64_t(1) << 63)),
                          want)
                    << n << " " << m;
            }
        }
    }
}

TEST(TrueDamerauKernels, TableSizeIsChecked) {
    // Adding the two padding rows to huge passes the largest size_t.
    const size_t huge = ~size_t(0) - 1;
    EXPECT_THROW(quorvan::detail::true_damerau_cells(huge, 1), std::bad_alloc);
    // (2^32 + 2) squared cells overflows a 64-bit count.
    EXPECT_THROW(quorvan::detail::true_damerau_cells(size_t(1) << 32, size_t(1) << 32),
                 std::bad_alloc);
    // About 2^62 cells would need more than 2^64 bytes at eight bytes a cell.
    EXPECT_THROW(quorvan::detail::true_damerau_cells(size_t(1) << 31, size_t(1) << 31),
                 std::bad_alloc);
    // A table beyond physical memory is refused before any allocation.
    const uint64_t physical = quorvan::detail::physical_memory_bytes();
    // Skipped when the memory size is reported as 0, or is large enough that side * side * 8 could
    // overflow in the loop below.
    if (physical != 0 && physical / 8 < (uint64_t(1) << 59)) {
        // Doubles side until a square table of eight-byte cells exceeds physical memory. With 2^34
        // bytes it stops at 2^16, since 2^32 * 8 = 2^35.
        size_t side = size_t(1);
        while (uint64_t(side) * side * 8 <= physical) side *= 2;
        EXPECT_THROW(quorvan::detail::true_damerau_cells(side, side), std::bad_alloc);
    }
    // 30 equals (3 + 2) * (4 + 2), the padded table shape that plain_true_damerau also uses.
    EXPECT_EQ(quorvan::detail::true_damerau_cells(3, 4), 30u);
}
