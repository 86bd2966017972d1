// Reads the processor's feature registers once, at load time.
#include "core/cpu_features.hpp"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

QV_NAMESPACE_BEGIN

CpuidWords read_cpuid_words() noexcept {
    CpuidWords w;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaves above the reported maximum are never queried, so their words stay 0 and
    // feature_word_from reads them as no features.
    w.max_leaf = __get_cpuid_max(0, nullptr);
    if (w.max_leaf >= 1) {
        __cpuid(1, a, b, c, d);
        w.leaf1_ecx = c;
    }
    if (w.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        w.leaf7_ebx = b;
        __cpuid_count(7, 1, a, b, c, d);
        w.leaf7_1_edx = d;
    }
    if (w.max_leaf >= 0x24) {
        __cpuid_count(0x24, 0, a, b, c, d);
        w.leaf24_ebx = b;
    }
    // xgetbv is issued only when leaf 1 reports OSXSAVE (ecx bit 27), since the instruction faults
    // without it; otherwise xcr0 stays 0.
    if (w.leaf1_ecx & (1u << 27)) {
        uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        w.xcr0 = (uint64_t(hi) << 32) | lo;
    }
    return w;
}

uint64_t named_features(const char *list) noexcept {
    uint64_t word = 0;
    if (!list) return word;
    const auto separator = [](char c) {
        return c == ',' || c == ' ' || c == '\t' || c == '\n';
    };
    const char *p = list;
    // Each pass skips separators, then takes the following run of other characters as one name; an
    // empty run at the end matches nothing, and a repeated name sets the same bit again, so "avx2,
    // popcnt" yields kFeatureAvx2 | kFeaturePopcnt.
    while (*p) {
        while (*p && separator(*p)) ++p;
        const char *begin = p;
        while (*p && !separator(*p)) ++p;
        const size_t length = size_t(p - begin);
        for (const NamedFeature &f : kNamedFeatures)
            if (length && std::strlen(f.name) == length && std::memcmp(f.name, begin, length) == 0)
                word |= f.bit;
    }
    return word;
}

namespace {

uint64_t hidden_features() noexcept {
#ifdef QV_TEST_HOOKS
    return named_features(std::getenv("QUORVAN_TEST_HIDE_CPU_FEATURES"));
#else
    return 0;
#endif
}

// Computed once during static initialization; the hidden features are cleared only after the word
// is derived.
const uint64_t g_feature_word = feature_word_from(read_cpuid_words()) & ~hidden_features();

}  // namespace

uint64_t processor_feature_word() noexcept { return g_feature_word; }

QV_NAMESPACE_END
