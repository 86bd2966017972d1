// Tier a: 512-bit AVX-512F/BW/VL vector operations and processor check.
#pragma once

// gcc 12 reports the self-initialised "undefined" vectors of the intrinsic
// headers as possibly uninitialised when they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

#include "core/cpu_features.hpp"

// Instructions this tier may use, only inside target functions reachable
// after the processor check.
#define QV_TIERA_ISA "avx512f,avx512bw,avx512vl"
#define QV_TIERA_FN inline __attribute__((target(QV_TIERA_ISA), always_inline))

// Functions defined between these two marks are compiled for the tier's
// instructions.  No standard header may be included for the first time
// inside the region: its inline functions would be compiled there too and
// could be merged with the baseline copies of other files.
#define QV_TIERA_PRAGMA_(x) _Pragma(#x)
#define QV_TIERA_PRAGMA(x) QV_TIERA_PRAGMA_(x)
#define QV_TIER_TARGET_BEGIN \
    _Pragma("GCC push_options") QV_TIERA_PRAGMA(GCC target(QV_TIERA_ISA))
#define QV_TIER_TARGET_END _Pragma("GCC pop_options")

QV_NAMESPACE_BEGIN

struct BackendTraits {
    static constexpr uint32_t required_features =
        kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW;
    static constexpr const char *unavailable_message =
        "x86 AVX-512BWVL backend is not available on this machine";
};

namespace levenshtein_simd {

// Vector operations of the multi-target metric kernels: one target per
// unsigned 64-bit lane, eight lanes per 512-bit vector.
struct Avx512Ops {
    using Vec = __m512i;
    using Mask = __mmask8;  // bit j is lane j
    static constexpr size_t lanes = 8;

    // ---- Levenshtein, OSA and Indel kernels ----

    // All lanes zero.
    QV_TIERA_FN static Vec zero() { return _mm512_setzero_si512(); }
    // Every lane holds x.
    QV_TIERA_FN static Vec broadcast(uint64_t x) { return _mm512_set1_epi64(int64_t(x)); }
    // Reads `lanes` words; p needs no particular alignment.
    QV_TIERA_FN static Vec load(const uint64_t *p) { return _mm512_loadu_si512(p); }
    // Writes `lanes` words; p needs no particular alignment.
    QV_TIERA_FN static void store(uint64_t *p, Vec v) { _mm512_storeu_si512(p, v); }
    // Bitwise and.
    QV_TIERA_FN static Vec bit_and(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    // Bitwise or.
    QV_TIERA_FN static Vec bit_or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
    // Bitwise exclusive or.
    QV_TIERA_FN static Vec bit_xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
    // a & ~b (note the operand order: the intrinsic complements its first).
    QV_TIERA_FN static Vec bit_andnot(Vec a, Vec b) { return _mm512_andnot_si512(b, a); }
    // Complement of every bit.
    QV_TIERA_FN static Vec bit_not(Vec a) { return _mm512_ternarylogic_epi64(a, a, a, 0x55); }
    // Sum modulo 2^64 per lane; the carry out of bit 63 is dropped.
    QV_TIERA_FN static Vec add(Vec a, Vec b) { return _mm512_add_epi64(a, b); }
    // Difference modulo 2^64 per lane.
    QV_TIERA_FN static Vec sub(Vec a, Vec b) { return _mm512_sub_epi64(a, b); }
    // Shift left by N (0 < N < 64) per lane; zeros enter at bit 0, top bits are lost.
    template <int N>
    QV_TIERA_FN static Vec shift_left(Vec a) { return _mm512_slli_epi64(a, N); }
    // Logical shift right by N (0 < N < 64) per lane; zeros enter at bit 63.
    template <int N>
    QV_TIERA_FN static Vec shift_right(Vec a) { return _mm512_srli_epi64(a, N); }
    // table[index] per lane; every index must address a readable word.
    QV_TIERA_FN static Vec gather(const uint64_t *table, Vec index) {
        return _mm512_i64gather_epi64(index, reinterpret_cast<const long long *>(table), 8);
    }
    // Set bits of the population count of each lane (0 to 64).
    QV_TIERA_FN static Vec popcount(Vec a) {
        // Nibble counts by table lookup, then the bytes of each lane summed.
        const __m512i nibbles = _mm512_set4_epi32(0x04030302, 0x03020201, 0x03020201, 0x02010100);
        const __m512i low = _mm512_set1_epi8(0x0f);
        __m512i lo = _mm512_shuffle_epi8(nibbles, _mm512_and_si512(a, low));
        __m512i hi = _mm512_shuffle_epi8(nibbles, _mm512_and_si512(_mm512_srli_epi64(a, 4), low));
        return _mm512_sad_epu8(_mm512_add_epi8(lo, hi), _mm512_setzero_si512());
    }
    // Lanes where a < b as unsigned 64-bit values.
    QV_TIERA_FN static Mask less_than(Vec a, Vec b) { return _mm512_cmplt_epu64_mask(a, b); }
    // Lanes where a & b is not zero.
    QV_TIERA_FN static Mask test(Vec a, Vec b) { return _mm512_test_epi64_mask(a, b); }
    // v + a in the lanes of m (modulo 2^64), v elsewhere.
    QV_TIERA_FN static Vec add_masked(Vec v, Mask m, Vec a) { return _mm512_mask_add_epi64(v, m, v, a); }
    // v - a in the lanes of m (modulo 2^64), v elsewhere.
    QV_TIERA_FN static Vec sub_masked(Vec v, Mask m, Vec a) { return _mm512_mask_sub_epi64(v, m, v, a); }
    // a in the lanes of m, b elsewhere.
    QV_TIERA_FN static Vec select(Mask m, Vec a, Vec b) { return _mm512_mask_blend_epi64(m, b, a); }
    // No lane set.
    QV_TIERA_FN static Mask mask_none() { return 0; }
    // Lanes set in both.
    QV_TIERA_FN static Mask mask_and(Mask a, Mask b) { return Mask(a & b); }
    // Lanes set in either.
    QV_TIERA_FN static Mask mask_or(Mask a, Mask b) { return Mask(a | b); }
    // Lanes set in a and not in b.
    QV_TIERA_FN static Mask mask_andnot(Mask a, Mask b) { return Mask(a & ~b); }
    // True when no lane is set.
    QV_TIERA_FN static bool mask_empty(Mask m) { return m == 0; }

    // ---- end of the Levenshtein, OSA and Indel block ----
};

}  // namespace levenshtein_simd

QV_NAMESPACE_END
