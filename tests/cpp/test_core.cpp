#include <gtest/gtest.h>

#include <cstdint>

#include "core/aligned_allocator.hpp"
#include "core/cpu_features.hpp"

using namespace quorvan;

namespace {

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kSse41Bit = 1u << 19;
constexpr uint32_t kAvx512Ebx = (1u << 16) | (1u << 30) | (1u << 31);
constexpr uint64_t kXcr0Zmm = 0xe7;
constexpr uint32_t kTierA = kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW;

struct FeatureCase {
    const char *what;
    CpuidWords words;
    uint32_t expected_tier_a;  // the three AVX-512 bits that must be reported
};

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
    EXPECT_EQ(kTierA, 0x308000u);
}

TEST(CpuFeatures, Sse41NeedsNoOsState) {
    EXPECT_EQ(feature_word_from({1, kSse41Bit, 0, 0}), kFeatureSse41);
    EXPECT_EQ(feature_word_from({1, 0, 0, 0}), 0u);
}

TEST(CpuFeatures, MatchesTheCompilerRuntime) {
    const uint32_t word = processor_feature_word();
    EXPECT_EQ(bool(word & kFeatureSse41), bool(__builtin_cpu_supports("sse4.1")));
    EXPECT_EQ(bool(word & kFeatureAvx512F), bool(__builtin_cpu_supports("avx512f")));
    EXPECT_EQ(bool(word & kFeatureAvx512BW), bool(__builtin_cpu_supports("avx512bw")));
    EXPECT_EQ(bool(word & kFeatureAvx512VL), bool(__builtin_cpu_supports("avx512vl")));
}

template <class T>
void check_alignment() {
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

TEST(AlignedAllocator, RefusesCountsWhoseSizeWraps) {
    EXPECT_THROW(AlignedAllocator<uint64_t>().allocate((size_t(1) << 61)), std::bad_array_new_length);
    EXPECT_THROW(AlignedAllocator<uint32_t>().allocate((size_t(1) << 62)), std::bad_array_new_length);
    EXPECT_THROW(AlignedAllocator<uint16_t>().allocate((size_t(1) << 63)), std::bad_array_new_length);
}

}  // namespace
