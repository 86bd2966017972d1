/*
 * Checks processor feature detection and the 64-byte aligned allocator. feature_word_from is fed
 * hand-built CpuidWords (maximum leaf, leaf-1 ecx, leaf-7 ebx, xcr0 and the AVX10 words), so each
 * clause of a check can be set or cleared without depending on the host. processor_feature_word is
 * compared with the compiler's __builtin_cpu_supports on the running machine, and named_features
 * parses lists of feature names. AlignedVector must return 64-byte-aligned storage, and
 * AlignedAllocator must throw when a count times the element size overflows.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/aligned_allocator.hpp"
#include "core/cpu_features.hpp"

using namespace quorvan;

namespace {

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kSse41Bit = 1u << 19;
// Bits 16, 30 and 31 of leaf-7 ebx. The "F only" and "BW and VL only" cases show which feature
// flag each bit yields.
constexpr uint32_t kAvx512Ebx = (1u << 16) | (1u << 30) | (1u << 31);
// The AVX10 test clears bits 1, 2, 5, 6 and 7 of this value one at a time, and each loss drops the
// tier.
constexpr uint64_t kXcr0Zmm = 0xe7;
constexpr uint32_t kTierA = kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW;

struct FeatureCase {
    const char *what;
    CpuidWords words;
    uint32_t expected_tier_a;  // the three AVX-512 bits that must be reported
};

// Each result is masked to the three AVX-512 flags, so other flags that are reported, such as
// SSE4.1 in the first case, do not affect the comparison.
TEST(CpuFeatures, FeatureWordFromRegisterWords) {
    const FeatureCase cases[] = {
        {"all present", {7, kOsxsave | kSse41Bit, kAvx512Ebx, kXcr0Zmm}, kTierA},
        {"no OSXSAVE", {7, kSse41Bit, kAvx512Ebx, kXcr0Zmm}, 0},
        {"OS saves no zmm state", {7, kOsxsave, kAvx512Ebx, 0x7}, 0},
        {"OS saves no opmask", {7, kOsxsave, kAvx512Ebx, 0xc7}, 0},
        {"leaf 7 absent", {6, kOsxsave, kAvx512Ebx, kXcr0Zmm}, 0},
        {"F only", {7, kOsxsave, 1u << 16, kXcr0Zmm}, kFeatureAvx512F},
        {"BW and VL only", {7, kOsxsave, (1u << 30) | (1u << 31), kXcr0Zmm},
         kFeatureAvx512BW | kFeatureAvx512VL},
        {"nothing", {0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(feature_word_from(c.words) & kTierA, c.expected_tier_a) << c.what;
    // Pins the combined value so that the flags' bit positions cannot move unnoticed.
    EXPECT_EQ(kTierA, 0x308000u);
}

TEST(CpuFeatures, Sse41NeedsNoOsState) {
    // Leaf 1 with the SSE4.1 bit alone, without OSXSAVE or xcr0, yields exactly kFeatureSse41 and
    // nothing else.
    EXPECT_EQ(feature_word_from({1, kSse41Bit, 0, 0}), kFeatureSse41);
    EXPECT_EQ(feature_word_from({1, 0, 0, 0}), 0u);
}

// The x86-64-v2 pair that recent NumPy builds need: leaf 1, ecx bits 20
// (SSE4.2) and 23 (POPCNT), each on its own, with no OS state either.
TEST(CpuFeatures, Sse42AndPopcntFromLeafOne) {
    constexpr uint32_t kSse42Bit = 1u << 20, kPopcntBit = 1u << 23;
    constexpr uint64_t kPair = kFeatureSse42 | kFeaturePopcnt;
    EXPECT_EQ(feature_word_from({1, kSse42Bit, 0, 0}) & kPair, kFeatureSse42);
    EXPECT_EQ(feature_word_from({1, kPopcntBit, 0, 0}) & kPair, kFeaturePopcnt);
    EXPECT_EQ(feature_word_from({1, kSse41Bit | kSse42Bit | kPopcntBit, 0, 0}),
              kFeatureSse41 | kPair);
    // A maximum leaf of 0 yields nothing even with the bits set, so leaf 1 counts only when the
    // maximum leaf reaches it.
    EXPECT_EQ(feature_word_from({0, kSse42Bit | kPopcntBit, 0, 0}), 0u);
    // Penryn: SSE4.1 alone.
    EXPECT_EQ(feature_word_from({0xd, kSse41Bit, 0, 0}) & kPair, 0u);
    // Distinct from every bit the tiers' checks read.
    EXPECT_EQ(kPair & (kFeatureSse41 | kTierA | kFeatureAvx2 | kFeatureAvx10_1_256), 0u);
}

// AVX10.1/256 on top of AVX-512F/BW/VL: every register word that the check
// reads, all set, then each clause broken in turn.
constexpr uint32_t kAvx10Edx = 1u << 19;     // cpuid(7, 1).edx: AVX10 supported
constexpr uint32_t kAvx10Ebx256 = 1u << 17;  // cpuid(0x24, 0).ebx: 256-bit vectors
constexpr uint64_t kTierB = kTierA | kFeatureAvx10_1_256;

// Every word needed for tier B is set, and the maximum leaf is 0x24 so that leaf 0x24 is read.
// Each Broken edit then removes exactly one clause.
CpuidWords avx10_words() {
    CpuidWords w;
    w.max_leaf = 0x24;
    w.leaf1_ecx = kOsxsave | kSse41Bit;
    w.leaf7_ebx = kAvx512Ebx;
    w.xcr0 = kXcr0Zmm;
    w.leaf7_1_edx = kAvx10Edx;
    w.leaf24_ebx = kAvx10Ebx256 | 1;  // version 1
    return w;
}

// True only when all four flags (F, VL, BW and AVX10/256) are reported.
bool tier_b(const CpuidWords &w) { return (feature_word_from(w) & kTierB) == kTierB; }

TEST(CpuFeatures, Avx10_256FromRegisterWords) {
    EXPECT_TRUE(tier_b(avx10_words()));
    struct Broken {
        const char *what;
        void (*edit)(CpuidWords &);
    };
    const Broken cases[] = {
        {"no AVX-512F", [](CpuidWords &w) { w.leaf7_ebx &= ~(1u << 16); }},
        {"no AVX-512BW", [](CpuidWords &w) { w.leaf7_ebx &= ~(1u << 30); }},
        {"no AVX-512VL", [](CpuidWords &w) { w.leaf7_ebx &= ~(1u << 31); }},
        {"no AVX10 in leaf 7.1", [](CpuidWords &w) { w.leaf7_1_edx = 0; }},
        {"no 256-bit length", [](CpuidWords &w) { w.leaf24_ebx &= ~kAvx10Ebx256; }},
        {"512-bit bit 18 without 17", [](CpuidWords &w) { w.leaf24_ebx = (1u << 18) | 1; }},
        {"maximum leaf 0x23", [](CpuidWords &w) { w.max_leaf = 0x23; }},
        {"no OSXSAVE", [](CpuidWords &w) { w.leaf1_ecx &= ~kOsxsave; }},
        {"xcr0 bit 1", [](CpuidWords &w) { w.xcr0 &= ~uint64_t(1 << 1); }},
        {"xcr0 bit 2", [](CpuidWords &w) { w.xcr0 &= ~uint64_t(1 << 2); }},
        {"xcr0 bit 5", [](CpuidWords &w) { w.xcr0 &= ~uint64_t(1 << 5); }},
        {"xcr0 bit 6", [](CpuidWords &w) { w.xcr0 &= ~uint64_t(1 << 6); }},
        {"xcr0 bit 7", [](CpuidWords &w) { w.xcr0 &= ~uint64_t(1 << 7); }},
    };
    for (const Broken &c : cases) {
        // Each edit is applied to a fresh copy, so exactly one clause is broken per case.
        CpuidWords w = avx10_words();
        c.edit(w);
        EXPECT_FALSE(tier_b(w)) << c.what;
    }
    // The version byte is not examined; other AVX10 bits do not matter.
    CpuidWords w = avx10_words();
    w.leaf24_ebx = kAvx10Ebx256;
    EXPECT_TRUE(tier_b(w)) << "version 0";
    // Setting every bit in both AVX10 words still passes, so no bit there can disable the tier.
    w.leaf7_1_edx = ~0u;
    w.leaf24_ebx = ~0u;
    EXPECT_TRUE(tier_b(w)) << "every bit";
    // AVX10 alone, without the AVX-512 bits, is still reported as AVX10.
    w = avx10_words();
    w.leaf7_ebx = 0;
    // With leaf-7 ebx cleared, exactly SSE4.1 and AVX10 are reported, and none of the AVX-512
    // flags.
    EXPECT_EQ(feature_word_from(w), kFeatureSse41 | kFeatureAvx10_1_256) << "AVX10 flag only";
}

// Only SSE4.1 and the three AVX-512 flags are compared with the host.
TEST(CpuFeatures, MatchesTheCompilerRuntime) {
    const uint64_t word = processor_feature_word();
    EXPECT_EQ(bool(word & kFeatureSse41), bool(__builtin_cpu_supports("sse4.1")));
    EXPECT_EQ(bool(word & kFeatureAvx512F), bool(__builtin_cpu_supports("avx512f")));
    EXPECT_EQ(bool(word & kFeatureAvx512BW), bool(__builtin_cpu_supports("avx512bw")));
    EXPECT_EQ(bool(word & kFeatureAvx512VL), bool(__builtin_cpu_supports("avx512vl")));
}

// Null and empty lists yield 0. Spaces, commas, tabs and newlines all separate names, and unknown
// names and empty entries are skipped.
TEST(CpuFeatures, NamedFeatureLists) {
    struct Case {
        const char *list;
        uint64_t expected;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"avx10_1_256", kFeatureAvx10_1_256},
        {" avx512bw,avx10_1_256 ", kFeatureAvx512BW | kFeatureAvx10_1_256},
        {"sse4_1\tpopcnt\n", kFeatureSse41 | kFeaturePopcnt},
        {"avx10", 0},          // a prefix names nothing
        {"avx10_1_2567", 0},   // nor a longer name
        {"avx2,,unknown", kFeatureAvx2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(named_features(c.list), c.expected) << (c.list ? c.list : "(null)");
}

template <class T>
void check_alignment() {
    // The counts include 1, odd sizes and sizes beyond 64 bytes, for every element width.
    for (size_t n : {1, 3, 17, 64, 1000}) {
        AlignedVector<T> v(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % 64, 0u) << sizeof(T) << " " << n;
    }
}

TEST(AlignedAllocator, SixtyFourByteAlignment) {
    check_alignment<uint8_t>();
    check_alignment<uint16_t>();
    check_alignment<uint32_t>();
    check_alignment<uint64_t>();
}

// With a 64-bit size_t, 2^61 x 8, 2^62 x 4 and 2^63 x 2 all equal 2^64, so each byte size would
// wrap to 0.
TEST(AlignedAllocator, RefusesCountsWhoseSizeWraps) {
    EXPECT_THROW(AlignedAllocator<uint64_t>().allocate((size_t(1) << 61)), std::bad_array_new_length);
    EXPECT_THROW(AlignedAllocator<uint32_t>().allocate((size_t(1) << 62)), std::bad_array_new_length);
    EXPECT_THROW(AlignedAllocator<uint16_t>().allocate((size_t(1) << 63)), std::bad_array_new_length);
}

}  // namespace
