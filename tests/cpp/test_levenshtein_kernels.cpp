#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "metrics/levenshtein.hpp"

using namespace quorvan;

namespace {

uint64_t dp(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    std::vector<uint64_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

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
            uint64_t d = dp(a, b);
            ASSERT_EQ(run(a, b, kNoCutoff), d) << la << " " << lb;
            for (uint64_t c : {uint64_t(0), d ? d - 1 : 0, d, d + 1}) {
                uint64_t expected = (la == 0 || lb == 0 || d <= c) ? d : c + 1;
                ASSERT_EQ(run(a, b, c), expected) << la << " " << lb << " c=" << c;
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
