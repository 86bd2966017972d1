// Processor feature word: which instruction sets the processor has and the
// operating system has enabled.  The word is a pure function of a few cpuid
// and xgetbv register words, so it can be tested with synthetic values.
#pragma once

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Bit positions follow the compiler runtime's first feature word.
inline constexpr uint32_t kFeaturePopcnt = 1u << 2;
inline constexpr uint32_t kFeatureSse41 = 1u << 7;
inline constexpr uint32_t kFeatureSse42 = 1u << 8;
inline constexpr uint32_t kFeatureAvx2 = 1u << 10;
inline constexpr uint32_t kFeatureAvx512F = 1u << 15;
inline constexpr uint32_t kFeatureAvx512VL = 1u << 20;
inline constexpr uint32_t kFeatureAvx512BW = 1u << 21;
// gcc 12's runtime knows no AVX10, and its first word has no free bit: the
// AVX10.1 with 256-bit vectors flag sits just above it.
inline constexpr uint64_t kFeatureAvx10_1_256 = uint64_t(1) << 32;

// The features by the names that quorvan._processor.features() gives them.
struct NamedFeature {
    const char *name;
    uint64_t bit;
};

inline constexpr NamedFeature kNamedFeatures[] = {
    {"sse4_1", kFeatureSse41},       {"sse4_2", kFeatureSse42},
    {"popcnt", kFeaturePopcnt},      {"avx2", kFeatureAvx2},
    {"avx512f", kFeatureAvx512F},    {"avx512bw", kFeatureAvx512BW},
    {"avx512vl", kFeatureAvx512VL},  {"avx10_1_256", kFeatureAvx10_1_256},
};

struct CpuidWords {
    uint32_t max_leaf = 0;
    uint32_t leaf1_ecx = 0;   // cpuid(1).ecx
    uint32_t leaf7_ebx = 0;   // cpuid(7, 0).ebx
    uint64_t xcr0 = 0;        // xgetbv(0), only meaningful with OSXSAVE
    uint32_t leaf7_1_edx = 0; // cpuid(7, 1).edx
    uint32_t leaf24_ebx = 0;  // cpuid(0x24, 0).ebx, read only when max_leaf >= 0x24
};

constexpr uint64_t feature_word_from(const CpuidWords &w) {
    uint64_t word = 0;
    if (w.max_leaf < 1)
        return word;
    if (w.leaf1_ecx & (1u << 19))  // leaf 1, ecx bit 19: SSE4.1
        word |= kFeatureSse41;
    if (w.leaf1_ecx & (1u << 20))  // leaf 1, ecx bit 20: SSE4.2
        word |= kFeatureSse42;
    if (w.leaf1_ecx & (1u << 23))  // leaf 1, ecx bit 23: POPCNT
        word |= kFeaturePopcnt;
    // leaf 1, ecx bit 27: OSXSAVE; without it xcr0 cannot be read and no
    // AVX state is enabled.
    if (!(w.leaf1_ecx & (1u << 27)))
        return word;
    // xcr0 bits 1 and 2: SSE and AVX register state saved by the OS.
    const bool ymm_state = (w.xcr0 & 0x6) == 0x6;
    // xcr0 bits 5, 6, 7: opmask, upper halves of zmm0-15, zmm16-31.
    const bool zmm_state = (w.xcr0 & 0xe6) == 0xe6;
    if (w.max_leaf < 7 || !ymm_state)
        return word;
    if (w.leaf7_ebx & (1u << 5))  // leaf 7, ebx bit 5: AVX2
        word |= kFeatureAvx2;
    if (zmm_state) {
        if (w.leaf7_ebx & (1u << 16)) word |= kFeatureAvx512F;   // ebx bit 16
        if (w.leaf7_ebx & (1u << 30)) word |= kFeatureAvx512BW;  // ebx bit 30
        if (w.leaf7_ebx & (1u << 31)) word |= kFeatureAvx512VL;  // ebx bit 31
        // AVX10.1 with 256-bit vectors: leaf 7 subleaf 1, edx bit 19 (AVX10
        // supported), then leaf 0x24 subleaf 0, ebx bit 17 (256-bit vector
        // length).  The version in ebx bits 7..0 is not examined: every
        // version includes AVX10.1.
        if ((w.leaf7_1_edx & (1u << 19)) && w.max_leaf >= 0x24 && (w.leaf24_ebx & (1u << 17)))
            word |= kFeatureAvx10_1_256;
    }
    return word;
}

CpuidWords read_cpuid_words() noexcept;

// The features named in `list` (names of kNamedFeatures separated by commas
// or white space; unknown names count for nothing).  Null: none.
uint64_t named_features(const char *list) noexcept;

// Filled once when the library is loaded; read-only afterwards.  Builds
// with the test hooks leave out the features named by the environment
// variable QUORVAN_TEST_HIDE_CPU_FEATURES, so the test suite can run as it
// would on a processor without them.
uint64_t processor_feature_word() noexcept;

QV_NAMESPACE_END
