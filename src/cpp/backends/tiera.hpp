// Tier a: 512-bit AVX-512F/BW/VL vector operations and processor check.
#pragma once

#include <immintrin.h>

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
};

// The multi-target operations type of this build, as the shared kernels name it.
using MultiTargetOps = Avx512Ops;

QV_NAMESPACE_END
