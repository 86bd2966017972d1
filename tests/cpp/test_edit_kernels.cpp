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
    const uint64_t offset = sizeof(T) == 1 ? 0 : (uint64_t(T(~T(0))) - 300);
    const auto qa = as<T>(a, offset), qb = as<T>(b, offset);
    EXPECT_EQ(osa_distance(qa, qb), osa) << sizeof(T) << " " << a.size() << " " << b.size();
    EXPECT_EQ(indel_distance(qa, qb), indel) << sizeof(T) << " " << a.size() << " " << b.size();
}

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
                    b = a;
                    for (int k = 0; k < 3; ++k) {
                        size_t p = rng() % (la - 1);
                        std::swap(b[p], b[p + 1]);
                    }
                }
                const uint64_t osa = osa_dp(a, b), indel = indel_dp(a, b);
                const auto ba = as<uint8_t>(a, 0), bb = as<uint8_t>(b, 0);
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

TEST(EditKernels, ShortFormsAtFullWord) {
    // A transposition in the query's last two positions (bit 63 of the word).
    std::vector<uint8_t> a(64, 'a');
    a[62] = 'x';
    a[63] = 'y';
    std::vector<uint8_t> b = a;
    std::swap(b[62], b[63]);
    EXPECT_EQ(osa_distance_short(a.data(), 64, b.data(), 64), 1u);
    EXPECT_EQ(indel_distance_short(a.data(), 64, b.data(), 64), 2u);
    EXPECT_EQ(osa_distance_short(a.data(), 64, b.data(), 0), 64u);
    EXPECT_EQ(indel_distance_short(a.data(), 64, b.data(), 0), 64u);
}

}  // namespace
