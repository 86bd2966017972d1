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

QV_NAMESPACE_END

// ---- Anti-diagonal kernels -------------------------------------------------
// Kernel templates that use DiagonalOps carry QV_DIAGONAL_TARGET, so the
// wide instructions stay inside functions reached after the processor check.
#define QV_DIAGONAL_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))
#define QV_DIAGONAL_OP __attribute__((always_inline, target("avx512f,avx512bw,avx512vl"))) static inline

QV_NAMESPACE_BEGIN

// One 512-bit vector of signed T lanes.  Additions wrap, maxima are signed,
// loads and stores are unaligned and touch exactly `lanes` elements.
template <class T>
struct DiagonalOps {
    using vec = __m512i;
    static constexpr size_t lanes = 64 / sizeof(T);

    QV_DIAGONAL_OP vec load(const void *p) { return _mm512_loadu_si512(p); }
    QV_DIAGONAL_OP void store(void *p, vec v) { _mm512_storeu_si512(p, v); }
    QV_DIAGONAL_OP vec zero() { return _mm512_setzero_si512(); }
    QV_DIAGONAL_OP vec set1(T x) {
        if constexpr (sizeof(T) == 1) return _mm512_set1_epi8(char(x));
        else if constexpr (sizeof(T) == 2) return _mm512_set1_epi16(short(x));
        else if constexpr (sizeof(T) == 4) return _mm512_set1_epi32(int(x));
        else return _mm512_set1_epi64((long long)x);
    }
    QV_DIAGONAL_OP vec add(vec a, vec b) {
        if constexpr (sizeof(T) == 1) return _mm512_add_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm512_add_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm512_add_epi32(a, b);
        else return _mm512_add_epi64(a, b);
    }
    QV_DIAGONAL_OP vec max(vec a, vec b) {
        if constexpr (sizeof(T) == 1) return _mm512_max_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm512_max_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm512_max_epi32(a, b);
        else return _mm512_max_epi64(a, b);
    }
    // Lane by lane: `if_equal` where the lanes of a and b hold the same bits,
    // else `otherwise`.
    QV_DIAGONAL_OP vec select_equal(vec a, vec b, vec if_equal, vec otherwise) {
        if constexpr (sizeof(T) == 1)
            return _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(a, b), otherwise, if_equal);
        else if constexpr (sizeof(T) == 2)
            return _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(a, b), otherwise, if_equal);
        else if constexpr (sizeof(T) == 4)
            return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, b), otherwise, if_equal);
        else
            return _mm512_mask_blend_epi64(_mm512_cmpeq_epi64_mask(a, b), otherwise, if_equal);
    }
    // Largest lane, signed.
    QV_DIAGONAL_OP T reduce_max(vec v) {
        alignas(64) T lane[lanes];
        _mm512_store_si512(lane, v);
        T best = lane[0];
        for (size_t l = 1; l < lanes; ++l)
            best = lane[l] > best ? lane[l] : best;
        return best;
    }
};

QV_NAMESPACE_END
