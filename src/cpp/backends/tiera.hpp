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

QV_NAMESPACE_BEGIN

struct BackendTraits {
    static constexpr uint32_t required_features =
        kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW;
    static constexpr const char *unavailable_message =
        "x86 AVX-512BWVL backend is not available on this machine";
};

// Attribute of every function that runs this tier's multi-target vector code;
// such a function is only reachable after the processor check.
#define QV_MULTI_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))
#define QV_MULTI_OP QV_MULTI_TARGET __attribute__((always_inline)) static inline

// Vector operations of the multi-target metric kernels: one unsigned 64-bit
// lane per target.  Lane masks are plain integers, bit l for lane l.
struct Avx512Ops {
    using vec = __m512i;
    using lane_mask = __mmask8;
    static constexpr size_t lanes = 8;

    // ---- Jaro kernel --------------------------------------------------------
    // All lanes 0.
    QV_MULTI_OP vec zero() { return _mm512_setzero_si512(); }
    // Every lane x.
    QV_MULTI_OP vec set1(uint64_t x) { return _mm512_set1_epi64(int64_t(x)); }
    // `lanes` words from p; no alignment needed.
    QV_MULTI_OP vec load(const uint64_t *p) { return _mm512_loadu_si512(p); }
    // `lanes` words to p; no alignment needed.
    QV_MULTI_OP void store(uint64_t *p, vec a) { _mm512_storeu_si512(p, a); }
    QV_MULTI_OP vec bit_and(vec a, vec b) { return _mm512_and_si512(a, b); }
    QV_MULTI_OP vec bit_or(vec a, vec b) { return _mm512_or_si512(a, b); }
    // (NOT a) AND b.
    QV_MULTI_OP vec bit_andnot(vec a, vec b) { return _mm512_andnot_si512(a, b); }
    // Wraps modulo 2^64.
    QV_MULTI_OP vec add(vec a, vec b) { return _mm512_add_epi64(a, b); }
    // Wraps modulo 2^64.
    QV_MULTI_OP vec sub(vec a, vec b) { return _mm512_sub_epi64(a, b); }
    // Unsigned lane-wise minimum and maximum.
    QV_MULTI_OP vec min_u(vec a, vec b) { return _mm512_min_epu64(a, b); }
    QV_MULTI_OP vec max_u(vec a, vec b) { return _mm512_max_epu64(a, b); }
    // Per-lane shift by the lane's count; a count of 64 or more gives 0.
    QV_MULTI_OP vec shl_var(vec a, vec count) { return _mm512_sllv_epi64(a, count); }
    QV_MULTI_OP vec shr_var(vec a, vec count) { return _mm512_srlv_epi64(a, count); }
    // Lane l = table[index[l]], `lanes` 32-bit indexes read from index.
    QV_MULTI_OP vec gather(const uint64_t *table, const uint32_t *index) {
        __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(index));
        return _mm512_i32gather_epi64(idx, reinterpret_cast<const long long *>(table), 8);
    }
    // Lanes that are not 0.
    QV_MULTI_OP lane_mask nonzero(vec a) { return _mm512_test_epi64_mask(a, a); }
    // Lanes in m get a OR b, the others keep src.
    QV_MULTI_OP vec mask_or(vec src, lane_mask m, vec a, vec b) {
        return _mm512_mask_or_epi64(src, m, a, b);
    }
    // ---- end of the Jaro kernel's operations ---------------------------------

    // ---- Levenshtein, OSA and Indel kernels ---------------------------------
    // Lane-wise exclusive or.
    QV_MULTI_OP vec bit_xor(vec a, vec b) { return _mm512_xor_si512(a, b); }
    // Every bit complemented.
    QV_MULTI_OP vec bit_not(vec a) { return _mm512_ternarylogic_epi64(a, a, a, 0x55); }
    // Shift by the constant N (0 < N < 64); zeros enter, bits shifted out are lost.
    template <int N>
    QV_MULTI_OP vec shift_left(vec a) { return _mm512_slli_epi64(a, N); }
    template <int N>
    QV_MULTI_OP vec shift_right(vec a) { return _mm512_srli_epi64(a, N); }
    // Lane l = table[index lane l]; every index must address a readable word.
    QV_MULTI_OP vec lookup(const uint64_t *table, vec index) {
        return _mm512_i64gather_epi64(index, reinterpret_cast<const long long *>(table), 8);
    }
    // Number of set bits of each lane, 0 to 64 (no VPOPCNTDQ: nibble table
    // lookups, then the bytes of each lane summed).
    QV_MULTI_OP vec popcount(vec a) {
        const __m512i nibbles = _mm512_set4_epi32(0x04030302, 0x03020201, 0x03020201, 0x02010100);
        const __m512i low = _mm512_set1_epi8(0x0f);
        __m512i lo = _mm512_shuffle_epi8(nibbles, _mm512_and_si512(a, low));
        __m512i hi = _mm512_shuffle_epi8(nibbles, _mm512_and_si512(_mm512_srli_epi64(a, 4), low));
        return _mm512_sad_epu8(_mm512_add_epi8(lo, hi), _mm512_setzero_si512());
    }
    // Lanes where a < b as unsigned 64-bit values.
    QV_MULTI_OP lane_mask less_than(vec a, vec b) { return _mm512_cmplt_epu64_mask(a, b); }
    // Lanes in m get v + a (wrapping), the others keep v.
    QV_MULTI_OP vec add_masked(vec v, lane_mask m, vec a) { return _mm512_mask_add_epi64(v, m, v, a); }
    // Lanes in m get v - a (wrapping), the others keep v.
    QV_MULTI_OP vec sub_masked(vec v, lane_mask m, vec a) { return _mm512_mask_sub_epi64(v, m, v, a); }
    // Lanes in m get a, the others b.
    QV_MULTI_OP vec select(lane_mask m, vec a, vec b) { return _mm512_mask_blend_epi64(m, b, a); }
    // ---- end of the Levenshtein, OSA and Indel kernels' operations ----------
};

// The multi-target operations type of this build, as the shared kernels name it.
using MultiTargetOps = Avx512Ops;

QV_NAMESPACE_END
