// Tier a: 512-bit AVX-512F/BW/VL vector operations and processor check.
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
    static constexpr uint32_t required_features =
        kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW;
    static constexpr const char *unavailable_message =
        "x86 AVX-512BWVL backend is not available on this machine";
    // Traceback routes: the masked striped traceback for linear local gaps
    // of at most 0; the striped affine traceback for affine paths; affine
    // path information from the exact score, a band and a full-matrix fallback.
    static constexpr LocalLinearTraceback local_linear_traceback = LocalLinearTraceback::masked;
    static constexpr AffinePathTraceback affine_path_traceback = AffinePathTraceback::striped;
    static constexpr AffinePathInfoTraceback affine_path_info_traceback =
        AffinePathInfoTraceback::score_band_full;
};

// ---------------------------------------------------------------------------
// Striped-kernel vector operations (`SimdOps`).
//
// One 512-bit vector of signed score lanes; T is int8_t, int16_t, int32_t or
// int64_t, giving 64, 32, 16 or 8 lanes.  Every member carries the tier's
// target attribute and is forced inline, so it can only be used from a
// function compiled for the same target (the kernels mark themselves with
// QV_SIMD_TARGET) and never leaks wide instructions onto the import path.
// ---------------------------------------------------------------------------

#define QV_SIMD_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))
#define QV_SIMD_INLINE QV_SIMD_TARGET __attribute__((always_inline)) inline

template <class T>
struct SimdOps {
    static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>,
                  "striped score lanes are signed 8, 16, 32 or 64-bit integers");
    using score_type = T;
    using vector = __m512i;
    static constexpr std::size_t vector_bytes = 64;
    static constexpr std::size_t lanes = vector_bytes / sizeof(T);

    // All lanes 0.
    static QV_SIMD_INLINE vector zero() { return _mm512_setzero_si512(); }

    // `value` in every lane.
    static QV_SIMD_INLINE vector broadcast(T value) {
        if constexpr (sizeof(T) == 1) return _mm512_set1_epi8(value);
        else if constexpr (sizeof(T) == 2) return _mm512_set1_epi16(value);
        else if constexpr (sizeof(T) == 4) return _mm512_set1_epi32(value);
        else return _mm512_set1_epi64(value);
    }

    // Aligned load of `lanes` values; `p` must be 64-byte aligned.
    static QV_SIMD_INLINE vector load(const T *p) { return _mm512_load_si512(p); }

    // Aligned store of `lanes` values; `p` must be 64-byte aligned.
    static QV_SIMD_INLINE void store(T *p, vector v) { _mm512_store_si512(p, v); }

    // Lane-wise a + b, wrapping in T (two's complement, no saturation).
    static QV_SIMD_INLINE vector add(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm512_add_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm512_add_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm512_add_epi32(a, b);
        else return _mm512_add_epi64(a, b);
    }

    // Lane-wise signed maximum.
    static QV_SIMD_INLINE vector max(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm512_max_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm512_max_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm512_max_epi32(a, b);
        else return _mm512_max_epi64(a, b);
    }

    // True when a > b (signed, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm512_cmpgt_epi8_mask(a, b) != 0;
        else if constexpr (sizeof(T) == 2) return _mm512_cmpgt_epi16_mask(a, b) != 0;
        else if constexpr (sizeof(T) == 4) return _mm512_cmpgt_epi32_mask(a, b) != 0;
        else return _mm512_cmpgt_epi64_mask(a, b) != 0;
    }

    // Moves every lane up by one: lane l takes lane l - 1, lane 0 takes
    // `entering`, and the top lane's value is dropped.
    static QV_SIMD_INLINE vector shift_lanes_up(vector v, T entering) {
        const vector fill = broadcast(entering);
        if constexpr (sizeof(T) == 8) return _mm512_alignr_epi64(v, fill, 7);
        else if constexpr (sizeof(T) == 4) return _mm512_alignr_epi32(v, fill, 15);
        else {
            // Byte alignment only works inside 128-bit blocks, so first move
            // the blocks up by one (block 0 from `fill`), then pull the top
            // lane of each lower block into the bottom of the block above.
            const vector lower = _mm512_alignr_epi64(v, fill, 6);
            return _mm512_alignr_epi8(v, lower, 16 - int(sizeof(T)));
        }
    }

    // Moves every lane up by K: lane l takes lane l - K, lanes 0 .. K - 1
    // take 0, the top K values are dropped.
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by(vector v) {
        static_assert(K >= 1 && K < lanes);
        constexpr int bytes = int(K * sizeof(T));
        const vector zero = _mm512_setzero_si512();
        if constexpr (bytes % 8 == 0 && bytes >= 16) {
            return _mm512_alignr_epi64(v, zero, 8 - bytes / 8);
        } else {
            static_assert(bytes < 16, "lane shifts are powers of two");
            // Blocks up by one first, then the top bytes of each lower block
            // into the bottom of the block above (byte alignment stays
            // inside 128-bit blocks).
            const vector lower = _mm512_alignr_epi64(v, zero, 6);
            return _mm512_alignr_epi8(v, lower, 16 - bytes);
        }
    }

    // Moves every lane up by K: lane l takes lane l - K, lanes 0 .. K - 1
    // take the smallest value of T (minus infinity of the global kernels).
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by_min(vector v) {
        static_assert(K >= 1 && K < lanes);
        constexpr int bytes = int(K * sizeof(T));
        const vector fill = broadcast(std::numeric_limits<T>::min());
        if constexpr (bytes % 8 == 0 && bytes >= 16) {
            return _mm512_alignr_epi64(v, fill, 8 - bytes / 8);
        } else {
            static_assert(bytes < 16, "lane shifts are powers of two");
            const vector lower = _mm512_alignr_epi64(v, fill, 6);
            return _mm512_alignr_epi8(v, lower, 16 - bytes);
        }
    }

    // Lane-wise a + b, wrapping, except that a lane where a holds the
    // smallest value of T keeps it (minus infinity plus anything).
    static QV_SIMD_INLINE vector add_keep_min(vector a, vector b) {
        const vector lowest = broadcast(std::numeric_limits<T>::min());
        if constexpr (sizeof(T) == 1)
            return _mm512_mask_add_epi8(a, _mm512_cmpneq_epi8_mask(a, lowest), a, b);
        else if constexpr (sizeof(T) == 2)
            return _mm512_mask_add_epi16(a, _mm512_cmpneq_epi16_mask(a, lowest), a, b);
        else if constexpr (sizeof(T) == 4)
            return _mm512_mask_add_epi32(a, _mm512_cmpneq_epi32_mask(a, lowest), a, b);
        else
            return _mm512_mask_add_epi64(a, _mm512_cmpneq_epi64_mask(a, lowest), a, b);
    }

    // Bit l set where lane l of a is greater than lane l of b (signed,
    // strict); bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t greater_mask(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return uint64_t(_mm512_cmpgt_epi8_mask(a, b));
        else if constexpr (sizeof(T) == 2) return uint64_t(_mm512_cmpgt_epi16_mask(a, b));
        else if constexpr (sizeof(T) == 4) return uint64_t(_mm512_cmpgt_epi32_mask(a, b));
        else return uint64_t(_mm512_cmpgt_epi64_mask(a, b));
    }

    // Bit l set where lanes l of a and b are equal; bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t equal_mask(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return uint64_t(_mm512_cmpeq_epi8_mask(a, b));
        else if constexpr (sizeof(T) == 2) return uint64_t(_mm512_cmpeq_epi16_mask(a, b));
        else if constexpr (sizeof(T) == 4) return uint64_t(_mm512_cmpeq_epi32_mask(a, b));
        else return uint64_t(_mm512_cmpeq_epi64_mask(a, b));
    }

    // Writes `lanes` bytes to p (no alignment needed), byte l = bit l of b0
    // + 2 x bit l of b1 + 4 x bit l of b2 + 8 x bit l of b3; bits from
    // `lanes` up are ignored and no byte past p[lanes - 1] is touched.
    static QV_SIMD_INLINE void store_lane_bits(uint8_t *p, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        const __m512i low = _mm512_or_si512(_mm512_maskz_set1_epi8(b0, 1),
                                            _mm512_maskz_set1_epi8(b1, 2));
        const __m512i high = _mm512_or_si512(_mm512_maskz_set1_epi8(b2, 4),
                                             _mm512_maskz_set1_epi8(b3, 8));
        const __mmask64 keep = lanes >= 64 ? ~__mmask64(0) : (__mmask64(1) << lanes) - 1;
        _mm512_mask_storeu_epi8(p, keep, _mm512_or_si512(low, high));
    }

    // Rewrites the `lanes` bytes at p (no alignment needed): bit k of byte l
    // becomes bit l of bk wherever bit l of mk is set (k = 0 .. 3); every
    // other bit stays.  Bits from `lanes` up are ignored and no byte past
    // p[lanes - 1] is touched.
    static QV_SIMD_INLINE void merge_lane_bits(uint8_t *p, uint64_t m0, uint64_t m1, uint64_t m2,
                                               uint64_t m3, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        const __m512i clear = _mm512_or_si512(
            _mm512_or_si512(_mm512_maskz_set1_epi8(m0, 1), _mm512_maskz_set1_epi8(m1, 2)),
            _mm512_or_si512(_mm512_maskz_set1_epi8(m2, 4), _mm512_maskz_set1_epi8(m3, 8)));
        const __m512i set = _mm512_or_si512(
            _mm512_or_si512(_mm512_maskz_set1_epi8(m0 & b0, 1),
                            _mm512_maskz_set1_epi8(m1 & b1, 2)),
            _mm512_or_si512(_mm512_maskz_set1_epi8(m2 & b2, 4),
                            _mm512_maskz_set1_epi8(m3 & b3, 8)));
        const __mmask64 keep = lanes >= 64 ? ~__mmask64(0) : (__mmask64(1) << lanes) - 1;
        const __m512i old = _mm512_maskz_loadu_epi8(keep, p);
        _mm512_mask_storeu_epi8(p, keep, _mm512_or_si512(_mm512_andnot_si512(clear, old), set));
    }

    // Largest lane (signed).
    static QV_SIMD_INLINE T horizontal_max(vector v) {
        if constexpr (sizeof(T) == 8) return T(_mm512_reduce_max_epi64(v));
        else if constexpr (sizeof(T) == 4) return T(_mm512_reduce_max_epi32(v));
        else {
            // Halve the vector until one 128-bit block is left, then finish
            // over its lanes; runs once per kernel call.
            __m256i h = _mm512_extracti64x4_epi64(v, 1);
            __m256i l = _mm512_castsi512_si256(v);
            __m256i m256 = sizeof(T) == 1 ? _mm256_max_epi8(h, l) : _mm256_max_epi16(h, l);
            __m128i hi = _mm256_extracti128_si256(m256, 1);
            __m128i lo = _mm256_castsi256_si128(m256);
            __m128i m = sizeof(T) == 1 ? _mm_max_epi8(hi, lo) : _mm_max_epi16(hi, lo);
            alignas(16) T tail[16 / sizeof(T)];
            _mm_store_si128(reinterpret_cast<__m128i *>(tail), m);
            T best = tail[0];
            for (std::size_t i = 1; i < 16 / sizeof(T); ++i)
                best = tail[i] > best ? tail[i] : best;
            return best;
        }
    }
};

// ---------------------------------------------------------------------------
// Unsigned byte lanes of the biased local kernels (`UnsignedByteOps`): the
// same vector as SimdOps<int8_t>, read as values 0 .. 255, whose sums and
// differences saturate at 255 and 0 instead of wrapping.
// ---------------------------------------------------------------------------

struct UnsignedByteOps {
    using score_type = uint8_t;
    using vector = __m512i;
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
    static QV_SIMD_INLINE vector adds(vector a, vector b) { return _mm512_adds_epu8(a, b); }

    // Lane-wise a - b, 0 where b exceeds a.
    static QV_SIMD_INLINE vector subs(vector a, vector b) { return _mm512_subs_epu8(a, b); }

    // Lane-wise unsigned maximum.
    static QV_SIMD_INLINE vector max(vector a, vector b) { return _mm512_max_epu8(a, b); }

    // True when a > b (unsigned, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) { return _mm512_cmpgt_epu8_mask(a, b) != 0; }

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
        const __m256i h = _mm256_max_epu8(_mm512_extracti64x4_epi64(v, 1),
                                          _mm512_castsi512_si256(v));
        __m128i m = _mm_max_epu8(_mm256_extracti128_si256(h, 1), _mm256_castsi256_si128(h));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
        return uint8_t(_mm_cvtsi128_si32(m) & 0xff);
    }
};

// ---------------------------------------------------------------------------
// End of the striped-kernel vector operations.
// ---------------------------------------------------------------------------

QV_NAMESPACE_END

// ---------------------------------------------------------------------------
// Anti-diagonal kernel vector operations (`DiagonalOps`): the striped
// operations plus what a diagonal of cells needs, whose neighbours sit at
// arbitrary offsets in the buffers of the two diagonals before it.
// ---------------------------------------------------------------------------

QV_NAMESPACE_BEGIN

template <class T>
struct DiagonalOps : SimdOps<T> {
    using typename SimdOps<T>::vector;

    // Unaligned load of `lanes` values.
    static QV_SIMD_INLINE vector load_unaligned(const T *p) { return _mm512_loadu_si512(p); }

    // Unaligned store of `lanes` values.
    static QV_SIMD_INLINE void store_unaligned(T *p, vector v) { _mm512_storeu_si512(p, v); }

    // Lane by lane: `if_equal` where a and b hold the same bits, else
    // `otherwise`.
    static QV_SIMD_INLINE vector select_equal(vector a, vector b, vector if_equal,
                                              vector otherwise) {
        if constexpr (sizeof(T) == 1)
            return _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(a, b), otherwise, if_equal);
        else if constexpr (sizeof(T) == 2)
            return _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(a, b), otherwise, if_equal);
        else if constexpr (sizeof(T) == 4)
            return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, b), otherwise, if_equal);
        else
            return _mm512_mask_blend_epi64(_mm512_cmpeq_epi64_mask(a, b), otherwise, if_equal);
    }

    // The low byte of every lane to p[0 .. lanes - 1] (truncated, not
    // saturated); no alignment needed.
    static QV_SIMD_INLINE void store_low_bytes(uint8_t *p, vector v) {
        if constexpr (sizeof(T) == 1)
            _mm512_storeu_si512(p, v);
        else if constexpr (sizeof(T) == 2)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtepi16_epi8(v));
        else if constexpr (sizeof(T) == 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_cvtepi32_epi8(v));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm512_cvtepi64_epi8(v));
    }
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

// Vector operations of the query-block kernels: one query per lane of Bits
// bits (8, 16, 32 or 64), 512 / Bits queries per vector.  Additions wrap
// inside each lane; no carry crosses a lane boundary.
template <unsigned Bits>
struct QueryLaneOps {
    static_assert(Bits == 8 || Bits == 16 || Bits == 32 || Bits == 64);
    using vec = __m512i;
    static constexpr size_t vector_bytes = 64;
    static constexpr size_t lanes = 512 / Bits;

    // All lanes 0.
    QV_MULTI_OP vec zero() { return _mm512_setzero_si512(); }
    // One vector from p, which must be 64-byte aligned.
    QV_MULTI_OP vec load(const void *p) { return _mm512_load_si512(p); }
    // One vector to p, which must be 64-byte aligned.
    QV_MULTI_OP void store(void *p, vec a) { _mm512_store_si512(p, a); }
    QV_MULTI_OP vec bit_and(vec a, vec b) { return _mm512_and_si512(a, b); }
    QV_MULTI_OP vec bit_or(vec a, vec b) { return _mm512_or_si512(a, b); }
    QV_MULTI_OP vec bit_xor(vec a, vec b) { return _mm512_xor_si512(a, b); }
    // (NOT a) AND b.
    QV_MULTI_OP vec bit_andnot(vec a, vec b) { return _mm512_andnot_si512(a, b); }
    // Every bit complemented.
    QV_MULTI_OP vec bit_not(vec a) { return _mm512_ternarylogic_epi64(a, a, a, 0x55); }
    // Lane-wise a + b modulo 2^Bits.
    QV_MULTI_OP vec add(vec a, vec b) {
        if constexpr (Bits == 8) return _mm512_add_epi8(a, b);
        else if constexpr (Bits == 16) return _mm512_add_epi16(a, b);
        else if constexpr (Bits == 32) return _mm512_add_epi32(a, b);
        else return _mm512_add_epi64(a, b);
    }
    // counter + 1 (wrapping) in the lanes where x has the single bit that
    // the lane of `bit` holds; the other lanes keep counter.
    QV_MULTI_OP vec add_where_bit(vec counter, vec x, vec bit) {
        if constexpr (Bits == 8)
            return _mm512_mask_sub_epi8(counter, _mm512_test_epi8_mask(x, bit), counter,
                                        _mm512_set1_epi8(-1));
        else if constexpr (Bits == 16)
            return _mm512_mask_sub_epi16(counter, _mm512_test_epi16_mask(x, bit), counter,
                                         _mm512_set1_epi16(-1));
        else if constexpr (Bits == 32)
            return _mm512_mask_sub_epi32(counter, _mm512_test_epi32_mask(x, bit), counter,
                                         _mm512_set1_epi32(-1));
        else
            return _mm512_mask_sub_epi64(counter, _mm512_test_epi64_mask(x, bit), counter,
                                         _mm512_set1_epi64(-1));
    }
    // counter - 1 (wrapping) in the lanes where x has the lane's bit of `bit`.
    QV_MULTI_OP vec sub_where_bit(vec counter, vec x, vec bit) {
        if constexpr (Bits == 8)
            return _mm512_mask_add_epi8(counter, _mm512_test_epi8_mask(x, bit), counter,
                                        _mm512_set1_epi8(-1));
        else if constexpr (Bits == 16)
            return _mm512_mask_add_epi16(counter, _mm512_test_epi16_mask(x, bit), counter,
                                         _mm512_set1_epi16(-1));
        else if constexpr (Bits == 32)
            return _mm512_mask_add_epi32(counter, _mm512_test_epi32_mask(x, bit), counter,
                                         _mm512_set1_epi32(-1));
        else
            return _mm512_mask_add_epi64(counter, _mm512_test_epi64_mask(x, bit), counter,
                                         _mm512_set1_epi64(-1));
    }
    // Lane-wise a - b modulo 2^Bits.
    QV_MULTI_OP vec sub(vec a, vec b) {
        if constexpr (Bits == 8) return _mm512_sub_epi8(a, b);
        else if constexpr (Bits == 16) return _mm512_sub_epi16(a, b);
        else if constexpr (Bits == 32) return _mm512_sub_epi32(a, b);
        else return _mm512_sub_epi64(a, b);
    }
    // All-ones lanes where a < b (unsigned), 0 elsewhere.
    QV_MULTI_OP vec lanes_less(vec a, vec b) {
        if constexpr (Bits == 8) return _mm512_maskz_set1_epi8(_mm512_cmplt_epu8_mask(a, b), -1);
        else if constexpr (Bits == 16)
            return _mm512_maskz_set1_epi16(_mm512_cmplt_epu16_mask(a, b), -1);
        else if constexpr (Bits == 32)
            return _mm512_maskz_set1_epi32(_mm512_cmplt_epu32_mask(a, b), -1);
        else return _mm512_maskz_set1_epi64(_mm512_cmplt_epu64_mask(a, b), -1);
    }
    // All-ones lanes where a is not 0, 0 elsewhere.
    QV_MULTI_OP vec lanes_nonzero(vec a) {
        if constexpr (Bits == 8) return _mm512_maskz_set1_epi8(_mm512_test_epi8_mask(a, a), -1);
        else if constexpr (Bits == 16)
            return _mm512_maskz_set1_epi16(_mm512_test_epi16_mask(a, a), -1);
        else if constexpr (Bits == 32)
            return _mm512_maskz_set1_epi32(_mm512_test_epi32_mask(a, a), -1);
        else return _mm512_maskz_set1_epi64(_mm512_test_epi64_mask(a, a), -1);
    }
    // All-ones lanes where a and b are equal, 0 elsewhere.
    QV_MULTI_OP vec equal(vec a, vec b) {
        if constexpr (Bits == 8) return _mm512_maskz_set1_epi8(_mm512_cmpeq_epi8_mask(a, b), -1);
        else if constexpr (Bits == 16)
            return _mm512_maskz_set1_epi16(_mm512_cmpeq_epi16_mask(a, b), -1);
        else if constexpr (Bits == 32)
            return _mm512_maskz_set1_epi32(_mm512_cmpeq_epi32_mask(a, b), -1);
        else return _mm512_maskz_set1_epi64(_mm512_cmpeq_epi64_mask(a, b), -1);
    }
};

QV_NAMESPACE_END
