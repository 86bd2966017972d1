// Tier b: 256-bit vector operations in the EVEX forms of AVX-512F/BW/VL and
// the AVX10.1/256 processor check.
//
// Only the subset that AVX10.1 with 256-bit vectors guarantees and that the
// check tests is used: AVX-512F, BW and VL on ymm registers and opmasks.  No
// VBMI, VPOPCNTDQ, DQ or FP16 instruction appears, since a processor with
// just AVX-512F/BW/VL (where the test build runs) could not run them, and the
// compiler is asked to keep its own vector code at 256 bits too, so no zmm
// register is ever touched (tests/test_disassembly.py scans the module).
#pragma once

// gcc 12's AVX-512 intrinsics start their pass-through operand from a
// self-initialised value, which the uninitialised-use warnings report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/cpu_features.hpp"

QV_NAMESPACE_BEGIN

struct BackendTraits {
    // AVX-512F/BW/VL are tested first, then AVX10.1/256; one message for all.
    static constexpr uint64_t required_features =
        kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW | kFeatureAvx10_1_256;
    static constexpr const char *unavailable_message =
        "x86 AVX10.1 256-bit backend is not available on this machine";
    // Traceback routes: only _tiera has the masked striped traceback, so
    // linear local tracebacks take the profile traceback for every gap; the
    // affine paths and path information take the full-matrix affine kernel.
    static constexpr LocalLinearTraceback local_linear_traceback = LocalLinearTraceback::profile;
    static constexpr AffinePathTraceback affine_path_traceback = AffinePathTraceback::full_matrix;
    static constexpr AffinePathInfoTraceback affine_path_info_traceback =
        AffinePathInfoTraceback::full_matrix;
};

// ---------------------------------------------------------------------------
// Striped-kernel vector operations (`SimdOps`).
//
// One 256-bit vector of signed score lanes; T is int8_t, int16_t, int32_t or
// int64_t, giving 32, 16, 8 or 4 lanes.  Every member carries the tier's
// target attribute and is forced inline, so it can only be used from a
// function compiled for the same target (the kernels mark themselves with
// QV_SIMD_TARGET) and never leaks wide instructions onto the import path.
// ---------------------------------------------------------------------------

#define QV_SIMD_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,prefer-vector-width=256")))
#define QV_SIMD_INLINE QV_SIMD_TARGET __attribute__((always_inline)) inline

namespace evex256 {

// v with its lanes moved up by `bytes` bytes (0 < bytes < 32), the bottom
// filled from the top of `fill`.
template <int bytes>
QV_SIMD_INLINE __m256i shift_bytes_up(__m256i v, __m256i fill) {
    static_assert(bytes > 0 && bytes < 32);
    if constexpr (bytes % 8 == 0) {
        return _mm256_alignr_epi64(v, fill, 4 - bytes / 8);
    } else {
        static_assert(bytes < 16, "lane shifts are powers of two");
        // Byte alignment only works inside 128-bit blocks, so first move the
        // blocks up by one (block 0 from `fill`), then pull the top bytes of
        // each lower block into the bottom of the block above.
        const __m256i lower = _mm256_alignr_epi64(v, fill, 2);
        return _mm256_alignr_epi8(v, lower, 16 - bytes);
    }
}

}  // namespace evex256

template <class T>
struct SimdOps {
    static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>,
                  "striped score lanes are signed 8, 16, 32 or 64-bit integers");
    using score_type = T;
    using vector = __m256i;
    static constexpr std::size_t vector_bytes = 32;
    static constexpr std::size_t lanes = vector_bytes / sizeof(T);

    // All lanes 0.
    static QV_SIMD_INLINE vector zero() { return _mm256_setzero_si256(); }

    // `value` in every lane.
    static QV_SIMD_INLINE vector broadcast(T value) {
        if constexpr (sizeof(T) == 1) return _mm256_set1_epi8(value);
        else if constexpr (sizeof(T) == 2) return _mm256_set1_epi16(value);
        else if constexpr (sizeof(T) == 4) return _mm256_set1_epi32(value);
        else return _mm256_set1_epi64x(value);
    }

    // Aligned load of `lanes` values; `p` must be 32-byte aligned (the lane
    // buffers are 64-byte aligned).
    static QV_SIMD_INLINE vector load(const T *p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
    }

    // Aligned store of `lanes` values; `p` must be 32-byte aligned.
    static QV_SIMD_INLINE void store(T *p, vector v) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(p), v);
    }

    // Lane-wise a + b, wrapping in T (two's complement, no saturation).
    static QV_SIMD_INLINE vector add(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm256_add_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_add_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_add_epi32(a, b);
        else return _mm256_add_epi64(a, b);
    }

    // Lane-wise signed maximum (64-bit lanes: the AVX-512VL form).
    static QV_SIMD_INLINE vector max(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm256_max_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm256_max_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm256_max_epi32(a, b);
        else return _mm256_max_epi64(a, b);
    }

    // True when a > b (signed, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm256_cmpgt_epi8_mask(a, b) != 0;
        else if constexpr (sizeof(T) == 2) return _mm256_cmpgt_epi16_mask(a, b) != 0;
        else if constexpr (sizeof(T) == 4) return _mm256_cmpgt_epi32_mask(a, b) != 0;
        else return _mm256_cmpgt_epi64_mask(a, b) != 0;
    }

    // Moves every lane up by one: lane l takes lane l - 1, lane 0 takes
    // `entering`, and the top lane's value is dropped.
    static QV_SIMD_INLINE vector shift_lanes_up(vector v, T entering) {
        return evex256::shift_bytes_up<int(sizeof(T))>(v, broadcast(entering));
    }

    // Moves every lane up by K: lane l takes lane l - K, lanes 0 .. K - 1
    // take 0, the top K values are dropped.
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by(vector v) {
        static_assert(K >= 1 && K < lanes);
        return evex256::shift_bytes_up<int(K * sizeof(T))>(v, _mm256_setzero_si256());
    }

    // Moves every lane up by K: lane l takes lane l - K, lanes 0 .. K - 1
    // take the smallest value of T (minus infinity of the global kernels).
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by_min(vector v) {
        static_assert(K >= 1 && K < lanes);
        return evex256::shift_bytes_up<int(K * sizeof(T))>(
            v, broadcast(std::numeric_limits<T>::min()));
    }

    // Lane-wise a + b, wrapping, except that a lane where a holds the
    // smallest value of T keeps it (minus infinity plus anything).
    static QV_SIMD_INLINE vector add_keep_min(vector a, vector b) {
        const vector lowest = broadcast(std::numeric_limits<T>::min());
        if constexpr (sizeof(T) == 1)
            return _mm256_mask_add_epi8(a, _mm256_cmpneq_epi8_mask(a, lowest), a, b);
        else if constexpr (sizeof(T) == 2)
            return _mm256_mask_add_epi16(a, _mm256_cmpneq_epi16_mask(a, lowest), a, b);
        else if constexpr (sizeof(T) == 4)
            return _mm256_mask_add_epi32(a, _mm256_cmpneq_epi32_mask(a, lowest), a, b);
        else
            return _mm256_mask_add_epi64(a, _mm256_cmpneq_epi64_mask(a, lowest), a, b);
    }

    // Bit l set where lane l of a is greater than lane l of b (signed,
    // strict); bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t greater_mask(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return uint64_t(_mm256_cmpgt_epi8_mask(a, b));
        else if constexpr (sizeof(T) == 2) return uint64_t(_mm256_cmpgt_epi16_mask(a, b));
        else if constexpr (sizeof(T) == 4) return uint64_t(_mm256_cmpgt_epi32_mask(a, b));
        else return uint64_t(_mm256_cmpgt_epi64_mask(a, b));
    }

    // Bit l set where lanes l of a and b are equal; bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t equal_mask(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return uint64_t(_mm256_cmpeq_epi8_mask(a, b));
        else if constexpr (sizeof(T) == 2) return uint64_t(_mm256_cmpeq_epi16_mask(a, b));
        else if constexpr (sizeof(T) == 4) return uint64_t(_mm256_cmpeq_epi32_mask(a, b));
        else return uint64_t(_mm256_cmpeq_epi64_mask(a, b));
    }

    // Writes `lanes` bytes to p (no alignment needed), byte l = bit l of b0
    // + 2 x bit l of b1 + 4 x bit l of b2 + 8 x bit l of b3; bits from
    // `lanes` up are ignored and no byte past p[lanes - 1] is touched.
    static QV_SIMD_INLINE void store_lane_bits(uint8_t *p, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        const __m256i low = _mm256_or_si256(_mm256_maskz_set1_epi8(__mmask32(b0), 1),
                                            _mm256_maskz_set1_epi8(__mmask32(b1), 2));
        const __m256i high = _mm256_or_si256(_mm256_maskz_set1_epi8(__mmask32(b2), 4),
                                             _mm256_maskz_set1_epi8(__mmask32(b3), 8));
        const __mmask32 keep = lanes >= 32 ? ~__mmask32(0) : __mmask32((1u << lanes) - 1);
        _mm256_mask_storeu_epi8(p, keep, _mm256_or_si256(low, high));
    }

    // Rewrites the `lanes` bytes at p (no alignment needed): bit k of byte l
    // becomes bit l of bk wherever bit l of mk is set (k = 0 .. 3); every
    // other bit stays.  Bits from `lanes` up are ignored and no byte past
    // p[lanes - 1] is touched.
    static QV_SIMD_INLINE void merge_lane_bits(uint8_t *p, uint64_t m0, uint64_t m1, uint64_t m2,
                                               uint64_t m3, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        const __m256i clear = _mm256_or_si256(
            _mm256_or_si256(_mm256_maskz_set1_epi8(__mmask32(m0), 1),
                            _mm256_maskz_set1_epi8(__mmask32(m1), 2)),
            _mm256_or_si256(_mm256_maskz_set1_epi8(__mmask32(m2), 4),
                            _mm256_maskz_set1_epi8(__mmask32(m3), 8)));
        const __m256i set = _mm256_or_si256(
            _mm256_or_si256(_mm256_maskz_set1_epi8(__mmask32(m0 & b0), 1),
                            _mm256_maskz_set1_epi8(__mmask32(m1 & b1), 2)),
            _mm256_or_si256(_mm256_maskz_set1_epi8(__mmask32(m2 & b2), 4),
                            _mm256_maskz_set1_epi8(__mmask32(m3 & b3), 8)));
        const __mmask32 keep = lanes >= 32 ? ~__mmask32(0) : __mmask32((1u << lanes) - 1);
        const __m256i old = _mm256_maskz_loadu_epi8(keep, p);
        _mm256_mask_storeu_epi8(p, keep, _mm256_or_si256(_mm256_andnot_si256(clear, old), set));
    }

    // Largest lane (signed).  Runs once per kernel call.  The halves are
    // swapped and folded inside the 256-bit register, so no 128-bit
    // extract is needed (see the register note in CMakeLists.txt).
    static QV_SIMD_INLINE T horizontal_max(vector v) {
        vector m = max(v, _mm256_permute4x64_epi64(v, 0x4e));
        // Both blocks now hold the same lanes; fold inside the blocks.
        m = max(m, _mm256_srli_si256(m, 8));
        if constexpr (sizeof(T) <= 4) m = max(m, _mm256_srli_si256(m, 4));
        if constexpr (sizeof(T) <= 2) m = max(m, _mm256_srli_si256(m, 2));
        if constexpr (sizeof(T) == 1) m = max(m, _mm256_srli_si256(m, 1));
        if constexpr (sizeof(T) == 8) return T(_mm_cvtsi128_si64(_mm256_castsi256_si128(m)));
        else return T(_mm_cvtsi128_si32(_mm256_castsi256_si128(m)));
    }
};

// ---------------------------------------------------------------------------
// Unsigned byte lanes of the biased local kernels (`UnsignedByteOps`): the
// same vector as SimdOps<int8_t>, read as values 0 .. 255, whose sums and
// differences saturate at 255 and 0 instead of wrapping.
// ---------------------------------------------------------------------------

struct UnsignedByteOps {
    using score_type = uint8_t;
    using vector = __m256i;
    using bytes = SimdOps<int8_t>;
    static constexpr std::size_t lanes = bytes::lanes;

    // All lanes 0.
    static QV_SIMD_INLINE vector zero() { return bytes::zero(); }

    // `value` in every lane.
    static QV_SIMD_INLINE vector broadcast(uint8_t value) {
        return bytes::broadcast(int8_t(value));
    }

    // Aligned load and store of `lanes` bytes; `p` aligned to the vector.
    static QV_SIMD_INLINE vector load(const uint8_t *p) {
        return bytes::load(reinterpret_cast<const int8_t *>(p));
    }
    static QV_SIMD_INLINE void store(uint8_t *p, vector v) {
        bytes::store(reinterpret_cast<int8_t *>(p), v);
    }

    // Lane-wise a + b modulo 256 (for sums known to stay below 256: an
    // unsaturated add can issue on more execution ports).
    static QV_SIMD_INLINE vector add(vector a, vector b) { return bytes::add(a, b); }

    // Lane-wise a + b, 255 where the sum exceeds it.
    static QV_SIMD_INLINE vector adds(vector a, vector b) { return _mm256_adds_epu8(a, b); }

    // Lane-wise a - b, 0 where b exceeds a.
    static QV_SIMD_INLINE vector subs(vector a, vector b) { return _mm256_subs_epu8(a, b); }

    // Lane-wise unsigned maximum.
    static QV_SIMD_INLINE vector max(vector a, vector b) { return _mm256_max_epu8(a, b); }

    // True when a > b (unsigned, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) { return _mm256_cmpgt_epu8_mask(a, b) != 0; }

    // Lane l takes lane l - 1, lane 0 takes `entering`; the top lane drops out.
    static QV_SIMD_INLINE vector shift_lanes_up(vector v, uint8_t entering) {
        return bytes::shift_lanes_up(v, int8_t(entering));
    }

    // Lane l takes lane l - K, lanes 0 .. K - 1 take 0.
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by(vector v) {
        return bytes::template shift_lanes_up_by<K>(v);
    }

    // Largest lane (unsigned).
    static QV_SIMD_INLINE uint8_t horizontal_max(vector v) {
        // Folded inside the 256-bit register, as SimdOps::horizontal_max.
        vector m = max(v, _mm256_permute4x64_epi64(v, 0x4e));
        m = max(m, _mm256_srli_si256(m, 8));
        m = max(m, _mm256_srli_si256(m, 4));
        m = max(m, _mm256_srli_si256(m, 2));
        m = max(m, _mm256_srli_si256(m, 1));
        return uint8_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(m)) & 0xff);
    }
};

// ---------------------------------------------------------------------------
// Anti-diagonal kernel vector operations (`DiagonalOps`): the striped
// operations plus what a diagonal of cells needs, whose neighbours sit at
// arbitrary offsets in the buffers of the two diagonals before it.
// ---------------------------------------------------------------------------

template <class T>
struct DiagonalOps : SimdOps<T> {
    using typename SimdOps<T>::vector;

    // Unaligned load of `lanes` values.
    static QV_SIMD_INLINE vector load_unaligned(const T *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }

    // Unaligned store of `lanes` values.
    static QV_SIMD_INLINE void store_unaligned(T *p, vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }

    // Lane by lane: `if_equal` where a and b hold the same bits, else
    // `otherwise`.
    static QV_SIMD_INLINE vector select_equal(vector a, vector b, vector if_equal,
                                              vector otherwise) {
        if constexpr (sizeof(T) == 1)
            return _mm256_mask_blend_epi8(_mm256_cmpeq_epi8_mask(a, b), otherwise, if_equal);
        else if constexpr (sizeof(T) == 2)
            return _mm256_mask_blend_epi16(_mm256_cmpeq_epi16_mask(a, b), otherwise, if_equal);
        else if constexpr (sizeof(T) == 4)
            return _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(a, b), otherwise, if_equal);
        else
            return _mm256_mask_blend_epi64(_mm256_cmpeq_epi64_mask(a, b), otherwise, if_equal);
    }

    // The low byte of every lane to p[0 .. lanes - 1] (truncated, not
    // saturated); no alignment needed.
    static QV_SIMD_INLINE void store_low_bytes(uint8_t *p, vector v) {
        if constexpr (sizeof(T) == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
        } else if constexpr (sizeof(T) == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_cvtepi16_epi8(v));
        } else if constexpr (sizeof(T) == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm256_cvtepi32_epi8(v));
        } else {
            const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm256_cvtepi64_epi8(v)));
            __builtin_memcpy(p, &word, 4);
        }
    }
};

// Attribute of every function that runs this tier's multi-target vector code;
// such a function is only reachable after the processor check.
#define QV_MULTI_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,prefer-vector-width=256")))
#define QV_MULTI_OP QV_MULTI_TARGET __attribute__((always_inline)) static inline

// Vector operations of the multi-target metric kernels: one unsigned 64-bit
// lane per target, four targets per 256-bit step.  Lane masks are opmask
// values, bit l for lane l (bits 4 to 7 always clear).
struct Avx2Ops {
    using vec = __m256i;
    using lane_mask = __mmask8;
    static constexpr size_t lanes = 4;

    // ---- Jaro kernel --------------------------------------------------------
    // All lanes 0.
    QV_MULTI_OP vec zero() { return _mm256_setzero_si256(); }
    // Every lane x.
    QV_MULTI_OP vec set1(uint64_t x) { return _mm256_set1_epi64x(int64_t(x)); }
    // `lanes` words from p; no alignment needed.
    QV_MULTI_OP vec load(const uint64_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    // `lanes` words to p; no alignment needed.  The kernels store a vector
    // to read its lanes one by one; the empty asm makes those reads real
    // loads, because gcc 12 turns lanes 2 and 3 read straight from the
    // register into an AVX-512DQ extract (vextracti64x2) that this build's
    // target does not allow.
    QV_MULTI_OP void store(uint64_t *p, vec a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a);
        asm("" : "+m"(*reinterpret_cast<__m256i *>(p)));
    }
    QV_MULTI_OP vec bit_and(vec a, vec b) { return _mm256_and_si256(a, b); }
    QV_MULTI_OP vec bit_or(vec a, vec b) { return _mm256_or_si256(a, b); }
    // (NOT a) AND b.
    QV_MULTI_OP vec bit_andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
    // Wraps modulo 2^64.
    QV_MULTI_OP vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
    // Wraps modulo 2^64.
    QV_MULTI_OP vec sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
    // Unsigned lane-wise minimum and maximum.
    QV_MULTI_OP vec min_u(vec a, vec b) { return _mm256_min_epu64(a, b); }
    QV_MULTI_OP vec max_u(vec a, vec b) { return _mm256_max_epu64(a, b); }
    // Per-lane shift by the lane's count; a count of 64 or more gives 0.
    QV_MULTI_OP vec shl_var(vec a, vec count) { return _mm256_sllv_epi64(a, count); }
    QV_MULTI_OP vec shr_var(vec a, vec count) { return _mm256_srlv_epi64(a, count); }
    // Lane l = table[index[l]], `lanes` 32-bit indexes read from index.
    QV_MULTI_OP vec gather(const uint64_t *table, const uint32_t *index) {
        const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i *>(index));
        return _mm256_i32gather_epi64(reinterpret_cast<const long long *>(table), idx, 8);
    }
    // Lanes that are not 0.
    QV_MULTI_OP lane_mask nonzero(vec a) { return _mm256_test_epi64_mask(a, a); }
    // Lanes in m get a OR b, the others keep src.
    QV_MULTI_OP vec mask_or(vec src, lane_mask m, vec a, vec b) {
        return _mm256_mask_or_epi64(src, m, a, b);
    }
    // ---- end of the Jaro kernel's operations ---------------------------------

    // ---- Levenshtein, OSA and Indel kernels ---------------------------------
    // Lane-wise exclusive or.
    QV_MULTI_OP vec bit_xor(vec a, vec b) { return _mm256_xor_si256(a, b); }
    // Every bit complemented.
    QV_MULTI_OP vec bit_not(vec a) { return _mm256_ternarylogic_epi64(a, a, a, 0x55); }
    // Shift by the constant N (0 < N < 64); zeros enter, bits shifted out are lost.
    template <int N>
    QV_MULTI_OP vec shift_left(vec a) { return _mm256_slli_epi64(a, N); }
    template <int N>
    QV_MULTI_OP vec shift_right(vec a) { return _mm256_srli_epi64(a, N); }
    // Lane l = table[index lane l]; every index must address a readable word.
    QV_MULTI_OP vec lookup(const uint64_t *table, vec index) {
        return _mm256_i64gather_epi64(reinterpret_cast<const long long *>(table), index, 8);
    }
    // Number of set bits of each lane, 0 to 64 (no VPOPCNTDQ: nibble table
    // lookups, then the bytes of each lane summed).
    QV_MULTI_OP vec popcount(vec a) {
        const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                                 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
        const __m256i low = _mm256_set1_epi8(0x0f);
        const __m256i lo = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(a, low));
        const __m256i hi =
            _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi64(a, 4), low));
        return _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256());
    }
    // Lanes where a < b as unsigned 64-bit values.
    QV_MULTI_OP lane_mask less_than(vec a, vec b) { return _mm256_cmplt_epu64_mask(a, b); }
    // Lanes in m get v + a (wrapping), the others keep v.
    QV_MULTI_OP vec add_masked(vec v, lane_mask m, vec a) {
        return _mm256_mask_add_epi64(v, m, v, a);
    }
    // Lanes in m get v - a (wrapping), the others keep v.
    QV_MULTI_OP vec sub_masked(vec v, lane_mask m, vec a) {
        return _mm256_mask_sub_epi64(v, m, v, a);
    }
    // Lanes in m get a, the others b.
    QV_MULTI_OP vec select(lane_mask m, vec a, vec b) { return _mm256_mask_blend_epi64(m, b, a); }
    // ---- end of the Levenshtein, OSA and Indel kernels' operations ----------
};

// The multi-target operations type of this build, as the shared kernels name it.
using MultiTargetOps = Avx2Ops;

// Vector operations of the query-block kernels: one query per lane of Bits
// bits (8, 16, 32 or 64), 256 / Bits queries per vector (EVEX forms on
// 256-bit vectors).  Additions wrap
// inside each lane; no carry crosses a lane boundary.
template <unsigned Bits>
struct QueryLaneOps {
    static_assert(Bits == 8 || Bits == 16 || Bits == 32 || Bits == 64);
    using vec = __m256i;
    static constexpr size_t vector_bytes = 32;
    static constexpr size_t lanes = 256 / Bits;

    // All lanes 0.
    QV_MULTI_OP vec zero() { return _mm256_setzero_si256(); }
    // One vector from p, which must be 32-byte aligned.
    QV_MULTI_OP vec load(const void *p) { return _mm256_load_si256(static_cast<const __m256i *>(p)); }
    // One vector to p, which must be 32-byte aligned.
    QV_MULTI_OP void store(void *p, vec a) { _mm256_store_si256(static_cast<__m256i *>(p), a); }
    QV_MULTI_OP vec bit_and(vec a, vec b) { return _mm256_and_si256(a, b); }
    QV_MULTI_OP vec bit_or(vec a, vec b) { return _mm256_or_si256(a, b); }
    QV_MULTI_OP vec bit_xor(vec a, vec b) { return _mm256_xor_si256(a, b); }
    // (NOT a) AND b.
    QV_MULTI_OP vec bit_andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
    // Every bit complemented.
    QV_MULTI_OP vec bit_not(vec a) { return _mm256_ternarylogic_epi64(a, a, a, 0x55); }
    // Lane-wise a + b modulo 2^Bits.
    QV_MULTI_OP vec add(vec a, vec b) {
        if constexpr (Bits == 8) return _mm256_add_epi8(a, b);
        else if constexpr (Bits == 16) return _mm256_add_epi16(a, b);
        else if constexpr (Bits == 32) return _mm256_add_epi32(a, b);
        else return _mm256_add_epi64(a, b);
    }
    // counter + 1 (wrapping) in the lanes where x has the single bit that
    // the lane of `bit` holds; the other lanes keep counter.
    QV_MULTI_OP vec add_where_bit(vec counter, vec x, vec bit) {
        if constexpr (Bits == 8)
            return _mm256_mask_sub_epi8(counter, _mm256_test_epi8_mask(x, bit), counter,
                                        _mm256_set1_epi8(-1));
        else if constexpr (Bits == 16)
            return _mm256_mask_sub_epi16(counter, _mm256_test_epi16_mask(x, bit), counter,
                                         _mm256_set1_epi16(-1));
        else if constexpr (Bits == 32)
            return _mm256_mask_sub_epi32(counter, _mm256_test_epi32_mask(x, bit), counter,
                                         _mm256_set1_epi32(-1));
        else
            return _mm256_mask_sub_epi64(counter, _mm256_test_epi64_mask(x, bit), counter,
                                         _mm256_set1_epi64x(-1));
    }
    // counter - 1 (wrapping) in the lanes where x has the lane's bit of `bit`.
    QV_MULTI_OP vec sub_where_bit(vec counter, vec x, vec bit) {
        if constexpr (Bits == 8)
            return _mm256_mask_add_epi8(counter, _mm256_test_epi8_mask(x, bit), counter,
                                        _mm256_set1_epi8(-1));
        else if constexpr (Bits == 16)
            return _mm256_mask_add_epi16(counter, _mm256_test_epi16_mask(x, bit), counter,
                                         _mm256_set1_epi16(-1));
        else if constexpr (Bits == 32)
            return _mm256_mask_add_epi32(counter, _mm256_test_epi32_mask(x, bit), counter,
                                         _mm256_set1_epi32(-1));
        else
            return _mm256_mask_add_epi64(counter, _mm256_test_epi64_mask(x, bit), counter,
                                         _mm256_set1_epi64x(-1));
    }
    // Lane-wise a - b modulo 2^Bits.
    QV_MULTI_OP vec sub(vec a, vec b) {
        if constexpr (Bits == 8) return _mm256_sub_epi8(a, b);
        else if constexpr (Bits == 16) return _mm256_sub_epi16(a, b);
        else if constexpr (Bits == 32) return _mm256_sub_epi32(a, b);
        else return _mm256_sub_epi64(a, b);
    }
    // All-ones lanes where a < b (unsigned), 0 elsewhere.
    QV_MULTI_OP vec lanes_less(vec a, vec b) {
        if constexpr (Bits == 8) return _mm256_maskz_set1_epi8(_mm256_cmplt_epu8_mask(a, b), -1);
        else if constexpr (Bits == 16)
            return _mm256_maskz_set1_epi16(_mm256_cmplt_epu16_mask(a, b), -1);
        else if constexpr (Bits == 32)
            return _mm256_maskz_set1_epi32(_mm256_cmplt_epu32_mask(a, b), -1);
        else return _mm256_maskz_set1_epi64(_mm256_cmplt_epu64_mask(a, b), -1);
    }
    // All-ones lanes where a is not 0, 0 elsewhere.
    QV_MULTI_OP vec lanes_nonzero(vec a) {
        if constexpr (Bits == 8) return _mm256_maskz_set1_epi8(_mm256_test_epi8_mask(a, a), -1);
        else if constexpr (Bits == 16)
            return _mm256_maskz_set1_epi16(_mm256_test_epi16_mask(a, a), -1);
        else if constexpr (Bits == 32)
            return _mm256_maskz_set1_epi32(_mm256_test_epi32_mask(a, a), -1);
        else return _mm256_maskz_set1_epi64(_mm256_test_epi64_mask(a, a), -1);
    }
    // All-ones lanes where a and b are equal, 0 elsewhere.
    QV_MULTI_OP vec equal(vec a, vec b) {
        if constexpr (Bits == 8) return _mm256_maskz_set1_epi8(_mm256_cmpeq_epi8_mask(a, b), -1);
        else if constexpr (Bits == 16)
            return _mm256_maskz_set1_epi16(_mm256_cmpeq_epi16_mask(a, b), -1);
        else if constexpr (Bits == 32)
            return _mm256_maskz_set1_epi32(_mm256_cmpeq_epi32_mask(a, b), -1);
        else return _mm256_maskz_set1_epi64(_mm256_cmpeq_epi64_mask(a, b), -1);
    }
};

QV_NAMESPACE_END
