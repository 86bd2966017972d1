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

TEST(LevenshteinKernels, ShortFormAtFullWord) {
    std::vector<uint8_t> a(64, 'a'), b(64, 'a');
    b[63] = 'b';
    EXPECT_EQ(levenshtein_distance_short(a.data(), 64, b.data(), 64, kNoCutoff), 1u);
    EXPECT_EQ(levenshtein_distance_short(a.data(), 64, b.data(), 0, 3), 64u);
}

}  // namespace
