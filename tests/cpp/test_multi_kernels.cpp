// Multi-target kernels against plain dynamic programs, with emulated
// operations at several lane counts and with the AVX-512 operations when
// this processor has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Baseline copies of the kernels for the emulated lanes.
#define QV_MULTI_TARGET
#include "dp_reference.hpp"
#include "emulated_multi_ops.hpp"
#include "metrics/multi_kernels.hpp"
#include "multi_kernels_avx512.hpp"

namespace simd = quorvan::levenshtein_simd;
using Bytes = std::vector<uint8_t>;

namespace {

// With a cutoff c >= 0: min(distance, c + 1) for a non-empty target, the
// distance for an empty one.
int64_t capped(uint64_t d, size_t target_length, int64_t cutoff) {
    // A negative cutoff means no cutoff. For d = 5 and cutoff 3 a non-empty target gives 4, while
    // an empty target gives its distance, the query length, whatever the cutoff.
    if (cutoff < 0 || target_length == 0 || d <= uint64_t(cutoff)) return int64_t(d);
    return cutoff + 1;
}

using Kernel = std::function<void(const MultiArgs &)>;

// One implementation of the three kernels under a printable name. A false `available` makes every
// test skip it.
struct Road {
    std::string name;
    Kernel levenshtein, osa, indel;
    bool available = true;
};

template <size_t N>
Road emulated() {
    using Ops = EmulatedOps<N>;
    // Binds the generic kernels to N emulated lanes and forwards the MultiArgs fields unchanged.
    // The indel kernel takes no cutoffs.
    return {"emulated" + std::to_string(N),
            [](const MultiArgs &a) {
                simd::levenshtein_multi<Ops>(a.query, a.query_length, a.data, a.lengths, a.count,
                                             a.cutoffs, a.out);
            },
            [](const MultiArgs &a) {
                simd::osa_multi<Ops>(a.query, a.query_length, a.data, a.lengths, a.count,
                                     a.cutoffs, a.out);
            },
            [](const MultiArgs &a) {
                simd::indel_multi<Ops>(a.query, a.query_length, a.data, a.lengths, a.count,
                                       a.out);
            }};
}

// Lane counts 1, 3 and 8 give a single lane, an odd count and a power of two. The avx512 entry is
// always listed, and its flag comes from avx512_available().
std::vector<Road> roads() {
    return {emulated<1>(), emulated<3>(), emulated<8>(),
            {"avx512", avx512_levenshtein_multi, avx512_osa_multi, avx512_indel_multi,
             avx512_available()}};
}

// Runs a kernel over targets; out has one guard entry past the end, which
// must stay untouched.
std::vector<int64_t> run(const Kernel &k, const Bytes &query, const std::vector<Bytes> &targets,
                         const std::vector<int64_t> *cutoffs = nullptr) {
    std::vector<const uint8_t *> data;
    std::vector<uint64_t> lengths;
    for (const Bytes &t : targets) {
        // Zero-length targets are passed with null data, so a kernel may not read through their
        // pointer.
        data.push_back(t.empty() ? nullptr : t.data());
        lengths.push_back(t.size());
    }
    // The guard is a negative value, which no kernel result takes here.
    constexpr int64_t kGuard = -12345;
    std::vector<int64_t> out(targets.size() + 1, kGuard);
    // A null cutoffs pointer runs the kernel without cutoffs.
    k({query.data(), query.size(), data.data(), lengths.data(), targets.size(),
       cutoffs ? cutoffs->data() : nullptr, out.data()});
    EXPECT_EQ(out.back(), kGuard) << "written past the last target";
    // The guard is dropped so that out[j] lines up with targets[j].
    out.pop_back();
    return out;
}

// With sigma 256 every byte value can occur.
Bytes random_bytes(std::mt19937_64 &rng, size_t n, int sigma) {
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng() % sigma);
    return b;
}

// Targets of mixed lengths (not a multiple of any lane count), some similar
// to the query so that small distances and cutoffs near them occur.
std::vector<Bytes> targets_for(std::mt19937_64 &rng, const Bytes &query, int sigma) {
    std::vector<Bytes> targets;
    // Eleven random targets, two of them empty, with lengths around 64 and 128. With the three
    // derived below this makes 14, a multiple of neither 3 nor 8.
    for (size_t len : {0, 1, 7, 64, 300, 2, 65, 0, 129, 40, 1})
        targets.push_back(random_bytes(rng, len, sigma));
    Bytes edited = query;
    // Flipping the low bit of one byte gives distance at most 1. With sigma 2 the byte stays
    // within {0, 1}.
    if (!edited.empty()) edited[rng() % edited.size()] ^= 1;
    targets.push_back(edited);
    // A swap on top of that edit gives the OSA kernel a transposition to find.
    if (edited.size() > 1) std::swap(edited[0], edited[1]);
    targets.push_back(edited);
    // An exact copy, so distance 0 and cutoffs down to 0 are met.
    targets.push_back(query);
    return targets;
}

// The query lengths lie on both sides of 64, 128, 192 and 256.
const size_t kQueryLengths[] = {1, 2, 63, 64, 65, 127, 128, 129, 192, 193, 256};

TEST(MultiKernels, LevenshteinAgainstDynamicProgram) {
    std::mt19937_64 rng(7);
    for (const Road &road : roads()) {
        if (!road.available) continue;
        for (size_t m : kQueryLengths) {
            for (int sigma : {2, 256}) {
                Bytes q = random_bytes(rng, m, sigma);
                std::vector<Bytes> targets = targets_for(rng, q, sigma);
                std::vector<int64_t> got = run(road.levenshtein, q, targets);
                std::vector<int64_t> cutoffs;
                for (size_t j = 0; j < targets.size(); ++j) {
                    uint64_t d = levenshtein_dp(q, targets[j]);
                    ASSERT_EQ(got[j], int64_t(d)) << road.name << " m=" << m << " j=" << j;
                    // Cycles d - 1, d, d + 1 over j. When d is 0 and j % 3 is 0 this gives -1,
                    // which capped treats as no cutoff.
                    cutoffs.push_back(int64_t(d) - 1 + int64_t(j % 3));  // d-1, d, d+1
                }
                // Target 0 always has length 0, so cutoff 0 checks that an empty target ignores
                // its cutoff.
                cutoffs[0] = 0;
                std::vector<int64_t> with = run(road.levenshtein, q, targets, &cutoffs);
                for (size_t j = 0; j < targets.size(); ++j)
                    ASSERT_EQ(with[j], capped(levenshtein_dp(q, targets[j]), targets[j].size(),
                                              cutoffs[j]))
                        << road.name << " m=" << m << " j=" << j << " c=" << cutoffs[j];
            }
        }
    }
}

TEST(MultiKernels, OsaAgainstDynamicProgram) {
    std::mt19937_64 rng(8);
    for (const Road &road : roads()) {
        if (!road.available) continue;
        for (size_t m : kQueryLengths) {
            for (int sigma : {2, 4, 256}) {
                Bytes q = random_bytes(rng, m, sigma);
                std::vector<Bytes> targets = targets_for(rng, q, sigma);
                std::vector<int64_t> got = run(road.osa, q, targets);
                std::vector<int64_t> cutoffs;
                for (size_t j = 0; j < targets.size(); ++j) {
                    uint64_t d = osa_dp(q, targets[j]);
                    ASSERT_EQ(got[j], int64_t(d)) << road.name << " m=" << m << " j=" << j;
                    // OSA cutoffs run from d - 2 to d + 1 and are clamped at 0, so none of them is
                    // negative.
                    cutoffs.push_back(std::max<int64_t>(0, int64_t(d) - 2 + int64_t(j % 4)));
                }
                std::vector<int64_t> with = run(road.osa, q, targets, &cutoffs);
                for (size_t j = 0; j < targets.size(); ++j)
                    ASSERT_EQ(with[j], capped(osa_dp(q, targets[j]), targets[j].size(), cutoffs[j]))
                        << road.name << " m=" << m << " j=" << j;
            }
        }
    }
}

TEST(MultiKernels, IndelAgainstDynamicProgram) {
    std::mt19937_64 rng(9);
    for (const Road &road : roads()) {
        if (!road.available) continue;
        for (size_t m : kQueryLengths) {
            for (int sigma : {2, 256}) {
                Bytes q = random_bytes(rng, m, sigma);
                std::vector<Bytes> targets = targets_for(rng, q, sigma);
                std::vector<int64_t> got = run(road.indel, q, targets);
                for (size_t j = 0; j < targets.size(); ++j)
                    ASSERT_EQ(got[j], int64_t(indel_dp(q, targets[j])))
                        << road.name << " m=" << m << " j=" << j;
            }
        }
    }
}

// Builds a byte vector from a C string without its terminating zero.
Bytes b(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

TEST(MultiKernels, Examples) {
    for (const Road &road : roads()) {
        if (!road.available) continue;
        const std::vector<Bytes> t = {b("sunday"), b("saturday"), b(""), b("ba"), b("abc")};
        // Expected values: "saturday" to "sunday" is 3, to itself 0, to "" its length 8.
        EXPECT_EQ(run(road.levenshtein, b("saturday"), t), (std::vector<int64_t>{3, 0, 8, 7, 7}));
        // "ab" to "ba" is one transposition under OSA, where plain Levenshtein gives 2.
        EXPECT_EQ(run(road.osa, b("ab"), {b("ba"), b("")}), (std::vector<int64_t>{1, 2}));
        // "ca" to "abc" is 3 under OSA because a swapped pair may not be edited again;
        // unrestricted Damerau gives 2.
        EXPECT_EQ(run(road.osa, b("ca"), {b("abc")}), (std::vector<int64_t>{3}));
        // The longest common subsequence of "saturday" and "sunday" is "suday", so indel is 8 + 6
        // - 2 * 5 = 4.
        EXPECT_EQ(run(road.indel, b("saturday"), {b("sunday"), b("")}), (std::vector<int64_t>{4, 8}));
        EXPECT_EQ(run(road.indel, b("abc"), {b("abc"), b("xyz")}), (std::vector<int64_t>{0, 6}));
        // count = 0 writes nothing (the guard entry is checked by run).
        EXPECT_TRUE(run(road.levenshtein, b("abc"), {}).empty());
        EXPECT_TRUE(run(road.osa, b("abc"), {}).empty());
        EXPECT_TRUE(run(road.indel, b("abc"), {}).empty());
    }
}

TEST(MultiKernels, CutoffEdges) {
    for (const Road &road : roads()) {
        if (!road.available) continue;
        // d = 3: cutoffs d, d - 1, d - 2 give d, d, d - 1; an empty target
        // ignores its cutoff; equal inputs give 0 under cutoff 0.
        const std::vector<Bytes> t = {b("sunday"), b("sunday"), b("sunday"), b(""), b("saturday"),
                                      b("saturdax")};
        // "saturday" to "saturdax" is 1, so cutoff 0 yields c + 1 = 1.
        const std::vector<int64_t> c = {3, 2, 1, 2, 0, 0};
        EXPECT_EQ(run(road.levenshtein, b("saturday"), t, &c),
                  (std::vector<int64_t>{3, 3, 2, 8, 0, 1}));
        EXPECT_EQ(run(road.osa, b("saturday"), t, &c), (std::vector<int64_t>{3, 3, 2, 8, 0, 1}));
        // A group of only empty targets runs no step.
        const std::vector<Bytes> empty(9);
        const std::vector<int64_t> zeros(9, 0);
        // Each result is the query length 4, although every cutoff is 0.
        EXPECT_EQ(run(road.levenshtein, b("abcd"), empty, &zeros), std::vector<int64_t>(9, 4));
    }
}

TEST(MultiKernels, EmptyQuery) {
    for (const Road &road : roads()) {
        if (!road.available) continue;
        const std::vector<Bytes> t = {b(""), b("a"), b("abcde")};
        const std::vector<int64_t> c = {0, 0, 1};
        // With an empty query each distance is the target length; under cutoff 1, "abcde" gives c
        // + 1 = 2.
        EXPECT_EQ(run(road.levenshtein, Bytes(), t), (std::vector<int64_t>{0, 1, 5}));
        EXPECT_EQ(run(road.levenshtein, Bytes(), t, &c), (std::vector<int64_t>{0, 1, 2}));
        EXPECT_EQ(run(road.osa, Bytes(), t, &c), (std::vector<int64_t>{0, 1, 2}));
        EXPECT_EQ(run(road.indel, Bytes(), t), (std::vector<int64_t>{0, 1, 5}));
    }
}

TEST(MultiKernels, LongQueryStaysInBounds) {
    // Past the documented limits the distances are wrong, but every access
    // stays inside the buffers (checked under the sanitizers).
    std::mt19937_64 rng(10);
    for (const Road &road : roads()) {
        if (!road.available) continue;
        Bytes q = random_bytes(rng, 300, 256);
        std::vector<Bytes> t = {random_bytes(rng, 20, 256), Bytes()};
        // The results are discarded; only the guard check inside run applies.
        run(road.levenshtein, q, t);
        run(road.osa, q, t);
        run(road.indel, q, t);
    }
}

}  // namespace
