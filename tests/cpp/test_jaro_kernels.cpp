// Jaro kernels: the bit-parallel, flag and multi-target kernels agree bit for
// bit.  The multi-target kernel runs on an emulated operations type with
// several lane counts, so lane-count mistakes show on any processor.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#define QV_MULTI_TARGET
#include "emulated_multi_ops.hpp"
#include "metrics/jaro.hpp"
#include "metrics/jaro_multi.hpp"

using namespace quorvan;

namespace {

using Bytes = std::vector<uint8_t>;

double flag_kernel(const Bytes &a, const Bytes &b) {
    return jaro_score(a.data(), a.size(), b.data(), b.size());
}

Bytes random_bytes(std::mt19937_64 &rng, size_t n, int sigma) {
    Bytes s(n);
    for (auto &x : s) x = uint8_t(rng() % sigma);
    return s;
}

template <class Ops>
std::vector<double> run_multi(const Bytes &q, const std::vector<Bytes> &targets) {
    std::vector<const uint8_t *> data;
    std::vector<uint64_t> lengths;
    size_t longest = 0;
    for (const Bytes &t : targets) {
        data.push_back(t.data());
        lengths.push_back(t.size());
        longest = std::max(longest, t.size());
    }
    // One spare slot shows that nothing is written past the last target.
    std::vector<double> out(targets.size() + 1, -7.0);
    jaro_multi<Ops>(q.data(), q.size(), data.data(), lengths.data(), targets.size(), longest,
                    out.data());
    EXPECT_EQ(out.back(), -7.0);
    out.pop_back();
    return out;
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

TEST(JaroKernels, KnownValues) {
    struct Case {
        const char *a, *b;
        double expected;
    } cases[] = {
        {"MARTHA", "MARHTA", 0.9444444444444445}, {"aaaabc", "aaabca", 0.9444444444444445},
        {"DIXON", "DICKSONX", 0.7666666666666666}, {"cbac", "ccbca", 0.7833333333333333},
        {"CRATE", "TRACE", 0.7333333333333334},   {"ab", "ba", 0.0},
        {"a", "a", 1.0},                          {"", "", 1.0},
        {"", "a", 0.0},
    };
    for (const Case &c : cases) {
        Bytes a = text(c.a), b = text(c.b);
        EXPECT_EQ(jaro_score_short(a.data(), a.size(), b.data(), b.size()), c.expected) << c.a;
        EXPECT_EQ(flag_kernel(a, b), c.expected) << c.a;
    }
}

TEST(JaroKernels, ShortAndFlagKernelsAgree) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        Bytes a = random_bytes(rng, rng() % 65, round % 2 ? 3 : 256);
        Bytes b = random_bytes(rng, rng() % 65, round % 2 ? 3 : 256);
        ASSERT_EQ(jaro_score_short(a.data(), a.size(), b.data(), b.size()), flag_kernel(a, b));
    }
}

// The word-block kernel against the flag kernel, bit for bit, at the word
// boundaries of both sides and well past them, for bytes and hash-map
// tokens; small alphabets make windows hold many candidates.
TEST(JaroKernels, BlockAndFlagKernelsAgree) {
    std::mt19937_64 rng(13);
    const size_t lengths[] = {0, 1, 2, 3, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 1025, 3000};
    for (size_t la : lengths) {
        for (size_t lb : lengths) {
            for (int sigma : {2, 5, 256}) {
                Bytes a = random_bytes(rng, la, sigma), b = random_bytes(rng, lb, sigma);
                if (la == lb && sigma == 5) {  // near copies: many matches, some out of order
                    b = a;
                    for (size_t k = 0; k + 1 < lb; k += 7) std::swap(b[k], b[k + 1]);
                    for (size_t k = 3; k < lb; k += 11) b[k] = uint8_t(rng() % sigma);
                }
                const double want = flag_kernel(a, b);
                ASSERT_EQ(jaro_score_blocks(a.data(), la, b.data(), lb, ByteBlockMasks(a.data(), la)), want)
                    << la << " " << lb;
                ASSERT_EQ(jaro_score_bytes(a.data(), la, b.data(), lb), want) << la << " " << lb;
                std::vector<uint32_t> ta(a.begin(), a.end()), tb(b.begin(), b.end());
                for (auto &x : ta) x += 70000;
                for (auto &x : tb) x += 70000;
                ASSERT_EQ(jaro_score(ta, tb), want) << la << " " << lb;
            }
        }
    }
}

TEST(JaroKernels, CommonPrefixLength) {
    Bytes a = text("abcdx"), b = text("abcdy");
    EXPECT_EQ(common_prefix_length(a.data(), 5, b.data(), 5, 4), 4u);
    EXPECT_EQ(common_prefix_length(a.data(), 5, b.data(), 5, 100), 4u);
    EXPECT_EQ(common_prefix_length(a.data(), 5, b.data(), 5, 0), 0u);
    EXPECT_EQ(common_prefix_length(a.data(), 2, b.data(), 5, 100), 2u);
}

template <class Ops>
void multi_against_flag_kernel(uint64_t seed) {
    std::mt19937_64 rng(seed);
    const size_t edges[] = {0, 1, 2, 3, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256};
    // Every (query words, target words) instance: query lengths from each
    // word count against a longest target from each word count.
    for (size_t lq : edges) {
        for (size_t longest : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(128),
                               size_t(129), size_t(192), size_t(193), size_t(256)}) {
            const int sigma = (lq + longest) % 3 == 0 ? 2 : (lq % 2 ? 4 : 256);
            Bytes q = random_bytes(rng, lq, sigma);
            std::vector<Bytes> targets;
            const size_t n = 1 + rng() % (3 * Ops::lanes);
            for (size_t i = 0; i < n; ++i)
                targets.push_back(random_bytes(rng, longest ? rng() % (longest + 1) : 0, sigma));
            targets[rng() % n] = random_bytes(rng, longest, sigma);
            std::vector<double> got = run_multi<Ops>(q, targets);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(got[i], flag_kernel(q, targets[i]))
                    << "lanes " << Ops::lanes << " lq " << lq << " lt " << targets[i].size();
        }
    }
}

TEST(JaroKernels, MultiTargetEqualsFlagKernelAtEveryLaneCount) {
    multi_against_flag_kernel<EmulatedOps<8>>(1);
    multi_against_flag_kernel<EmulatedOps<1>>(2);
    multi_against_flag_kernel<EmulatedOps<3>>(3);
    multi_against_flag_kernel<EmulatedOps<16>>(4);
}

TEST(JaroKernels, MultiTargetBlocksAndEmptyLanes) {
    using Ops = EmulatedOps<8>;
    EXPECT_TRUE(run_multi<Ops>(text("MARTHA"), {}).empty());
    std::vector<double> v = run_multi<Ops>(text("MARTHA"), {text("MARHTA"), text("DIXON"), {}});
    EXPECT_EQ(v, (std::vector<double>{0.9444444444444445, 0.0, 0.0}));
    // Nine targets: a block of eight and a block of one.
    std::vector<Bytes> nine(9, text("MARHTA"));
    nine[8] = text("MARTHA");
    v = run_multi<Ops>(text("MARTHA"), nine);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[7], 0.9444444444444445);
    EXPECT_EQ(v[8], 1.0);
    // Empty query: 1.0 for empty targets, 0.0 for the others, on the
    // single-word and the multi-word paths.
    for (size_t longest : {size_t(5), size_t(200)}) {
        v = run_multi<Ops>({}, {{}, Bytes(longest, 'a'), {}});
        EXPECT_EQ(v, (std::vector<double>{1.0, 0.0, 1.0}));
    }
}
