// Tier c: 128-bit SSE4.1 vector operations and processor check.
//
// Nothing here goes past SSE4.1: no SSE4.2 (so no 64-bit signed compare), no
// population-count instruction, no AVX.  Where SSE4.1 has no instruction for
// an operation on 64-bit lanes, the lanes go through general registers or a
// short sequence of SSE2 operations.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/cpu_features.hpp"

QV_NAMESPACE_BEGIN

struct BackendTraits {
    static constexpr uint32_t required_features = kFeatureSse41;
    static constexpr const char *unavailable_message =
        "x86 SSE4.1 backend is not available on this machine";
    // Traceback routes: the profile traceback for every linear local gap;
    // the striped affine traceback for affine paths and path information
    // (gaps of at most 0; a positive gap takes the full-matrix kernel).
    static constexpr LocalLinearTraceback local_linear_traceback = LocalLinearTraceback::profile;
    static constexpr AffinePathTraceback affine_path_traceback = AffinePathTraceback::striped;
    static constexpr AffinePathInfoTraceback affine_path_info_traceback =
        AffinePathInfoTraceback::striped;
};

#define QV_SIMD_TARGET __attribute__((target("sse4.1")))
#define QV_SIMD_INLINE QV_SIMD_TARGET __attribute__((always_inline)) inline

namespace sse {

// 64-bit lanes of a vector, low lane first.
QV_SIMD_INLINE int64_t lane0(__m128i v) { return _mm_cvtsi128_si64(v); }
QV_SIMD_INLINE int64_t lane1(__m128i v) { return _mm_extract_epi64(v, 1); }

// A lane mask (bit l for lane l) as a vector of all-ones / all-zero lanes.
QV_SIMD_INLINE __m128i lanes_of_mask(unsigned m) {
    alignas(16) static constexpr int64_t table[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    return _mm_load_si128(reinterpret_cast<const __m128i *>(table[m & 3]));
}

// Bit l set where lane l's top bit is set.
QV_SIMD_INLINE unsigned mask_of_top_bits(__m128i v) {
    return unsigned(_mm_movemask_pd(_mm_castsi128_pd(v)));
}

// Top bit of each lane set where a < b as unsigned 64-bit values: the borrow
// out of a - b, (~a & b) | (~(a ^ b) & (a - b)), in SSE2 operations.
QV_SIMD_INLINE __m128i borrow_u64(__m128i a, __m128i b) {
    const __m128i diff = _mm_sub_epi64(a, b);
    return _mm_or_si128(_mm_andnot_si128(a, b), _mm_andnot_si128(_mm_xor_si128(a, b), diff));
}

// Top bit of each lane set where a > b as signed 64-bit values: the sign of
// b - a, corrected where the subtraction overflows (b and a of different
// signs and the difference's sign not b's).  SSE2 operations only, since
// the signed 64-bit compare is SSE4.2.
QV_SIMD_INLINE __m128i greater_s64(__m128i a, __m128i b) {
    const __m128i diff = _mm_sub_epi64(b, a);
    const __m128i overflow = _mm_and_si128(_mm_xor_si128(b, a), _mm_xor_si128(b, diff));
    return _mm_xor_si128(diff, overflow);
}

// Each lane all-ones where its top bit is set, else 0.
QV_SIMD_INLINE __m128i spread_top_bits(__m128i v) {
    return _mm_shuffle_epi32(_mm_srai_epi32(v, 31), _MM_SHUFFLE(3, 3, 1, 1));
}

// Byte l (0 .. 15) is 2^K where bit l of the 16-bit word K of `words` is
// set, else 0.
template <int K>
QV_SIMD_INLINE __m128i spread_mask_bits(__m128i words) {
    const __m128i pick = _mm_setr_epi8(2 * K, 2 * K, 2 * K, 2 * K, 2 * K, 2 * K, 2 * K, 2 * K,
                                       2 * K + 1, 2 * K + 1, 2 * K + 1, 2 * K + 1, 2 * K + 1,
                                       2 * K + 1, 2 * K + 1, 2 * K + 1);
    const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(words, pick), bit), bit);
    return _mm_and_si128(set, _mm_set1_epi8(char(1 << K)));
}

// Bytes p[0 .. N - 1] in the low bytes of a vector, the others 0; N is 2,
// 4, 8 or 16 and no byte past p[N - 1] is read.
template <std::size_t N>
QV_SIMD_INLINE __m128i load_bytes(const uint8_t *p) {
    if constexpr (N == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    } else if constexpr (N == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    } else if constexpr (N == 4) {
        uint32_t word;
        __builtin_memcpy(&word, p, 4);
        return _mm_cvtsi32_si128(int(word));
    } else {
        static_assert(N == 2);
        uint16_t word;
        __builtin_memcpy(&word, p, 2);
        return _mm_cvtsi32_si128(int(word));
    }
}

// The low N bytes of v to p[0 .. N - 1]; N is 2, 4, 8 or 16.
template <std::size_t N>
QV_SIMD_INLINE void store_bytes(uint8_t *p, __m128i v) {
    if constexpr (N == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    } else if constexpr (N == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    } else if constexpr (N == 4) {
        const uint32_t word = uint32_t(_mm_cvtsi128_si32(v));
        __builtin_memcpy(p, &word, 4);
    } else {
        static_assert(N == 2);
        const uint16_t word = uint16_t(_mm_cvtsi128_si32(v));
        __builtin_memcpy(p, &word, 2);
    }
}

// Byte l (0 .. N - 1) = bit l of b0 + 2 x bit l of b1 + 4 x bit l of b2 +
// 8 x bit l of b3; the bytes from N up are unspecified.  Each spread takes
// the mask byte holding bit l, keeps that bit and turns it into its weight.
// Up to 8 lanes, the four mask bytes fill two vectors (masks 0 and 1, then
// 2 and 3, one per half) and the halves are folded together.
template <std::size_t N>
QV_SIMD_INLINE __m128i lane_bit_bytes(uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3) {
    if constexpr (N == 16) {
        const __m128i words =
            _mm_setr_epi16(short(b0), short(b1), short(b2), short(b3), 0, 0, 0, 0);
        const __m128i low = _mm_or_si128(spread_mask_bits<0>(words), spread_mask_bits<1>(words));
        const __m128i high =
            _mm_or_si128(spread_mask_bits<2>(words), spread_mask_bits<3>(words));
        return _mm_or_si128(low, high);
    } else {
        static_assert(N <= 8);
        const uint32_t packed = uint32_t(b0 & 0xff) | (uint32_t(b1 & 0xff) << 8) |
                                (uint32_t(b2 & 0xff) << 16) | (uint32_t(b3 & 0xff) << 24);
        const __m128i bytes = _mm_cvtsi32_si128(int(packed));
        const __m128i bit =
            _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        const __m128i m01 = _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                                  1, 1, 1, 1, 1, 1));
        const __m128i m23 = _mm_shuffle_epi8(bytes, _mm_setr_epi8(2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                                                  3, 3, 3, 3, 3, 3));
        const __m128i w01 = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(m01, bit), bit),
                                          _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                                        2, 2, 2));
        const __m128i w23 = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(m23, bit), bit),
                                          _mm_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8,
                                                        8, 8, 8));
        const __m128i both = _mm_or_si128(w01, w23);
        return _mm_or_si128(both, _mm_srli_si128(both, 8));
    }
}

}  // namespace sse

// ---------------------------------------------------------------------------
// Striped-kernel vector operations (`SimdOps`).
//
// One 128-bit vector of signed score lanes; T is int8_t, int16_t, int32_t or
// int64_t, giving 16, 8, 4 or 2 lanes.  Every member carries the tier's
// target attribute and is forced inline, so it can only be used from a
// function compiled for the same target (the kernels mark themselves with
// QV_SIMD_TARGET) and never leaks SSE4.1 instructions onto the import path.
// ---------------------------------------------------------------------------

template <class T>
struct SimdOps {
    static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>,
                  "striped score lanes are signed 8, 16, 32 or 64-bit integers");
    using score_type = T;
    using vector = __m128i;
    static constexpr std::size_t vector_bytes = 16;
    static constexpr std::size_t lanes = vector_bytes / sizeof(T);

    // All lanes 0.
    static QV_SIMD_INLINE vector zero() { return _mm_setzero_si128(); }

    // `value` in every lane.
    static QV_SIMD_INLINE vector broadcast(T value) {
        if constexpr (sizeof(T) == 1) return _mm_set1_epi8(value);
        else if constexpr (sizeof(T) == 2) return _mm_set1_epi16(value);
        else if constexpr (sizeof(T) == 4) return _mm_set1_epi32(value);
        else return _mm_set1_epi64x(value);
    }

    // Aligned load of `lanes` values; `p` must be 16-byte aligned.
    static QV_SIMD_INLINE vector load(const T *p) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
    }

    // Aligned store of `lanes` values; `p` must be 16-byte aligned.
    static QV_SIMD_INLINE void store(T *p, vector v) {
        _mm_store_si128(reinterpret_cast<__m128i *>(p), v);
    }

    // Lane-wise a + b, wrapping in T (two's complement, no saturation).
    static QV_SIMD_INLINE vector add(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm_add_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm_add_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm_add_epi32(a, b);
        else return _mm_add_epi64(a, b);
    }

    // Lane-wise signed maximum.  SSE4.1 has no signed 64-bit compare; 64-bit
    // lanes are compared in general registers, which measures faster than
    // the vector sequence of any_greater.
    static QV_SIMD_INLINE vector max(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm_max_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm_max_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm_max_epi32(a, b);
        else {
            const int64_t a0 = sse::lane0(a), a1 = sse::lane1(a);
            const int64_t b0 = sse::lane0(b), b1 = sse::lane1(b);
            return _mm_set_epi64x(a1 > b1 ? a1 : b1, a0 > b0 ? a0 : b0);
        }
    }

    // True when a > b (signed, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) {
        if constexpr (sizeof(T) == 1) return _mm_movemask_epi8(_mm_cmpgt_epi8(a, b)) != 0;
        else if constexpr (sizeof(T) == 2) return _mm_movemask_epi8(_mm_cmpgt_epi16(a, b)) != 0;
        else if constexpr (sizeof(T) == 4) return _mm_movemask_epi8(_mm_cmpgt_epi32(a, b)) != 0;
        else return sse::mask_of_top_bits(sse::greater_s64(a, b)) != 0;
    }

    // Moves every lane up by one: lane l takes lane l - 1, lane 0 takes
    // `entering`, and the top lane's value is dropped.
    static QV_SIMD_INLINE vector shift_lanes_up(vector v, T entering) {
        return _mm_alignr_epi8(v, broadcast(entering), 16 - int(sizeof(T)));
    }

    // Moves every lane up by K: lane l takes lane l - K, lanes 0 .. K - 1
    // take 0, the top K values are dropped.
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by(vector v) {
        static_assert(K >= 1 && K < lanes);
        return _mm_slli_si128(v, int(K * sizeof(T)));
    }

    // Moves every lane up by K: lane l takes lane l - K, lanes 0 .. K - 1
    // take the smallest value of T (minus infinity of the global kernels).
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by_min(vector v) {
        static_assert(K >= 1 && K < lanes);
        return _mm_alignr_epi8(v, broadcast(std::numeric_limits<T>::min()),
                               16 - int(K * sizeof(T)));
    }

    // Lane-wise a + b, wrapping, except that a lane where a holds the
    // smallest value of T keeps it (minus infinity plus anything).
    static QV_SIMD_INLINE vector add_keep_min(vector a, vector b) {
        const vector lowest = broadcast(std::numeric_limits<T>::min());
        vector at_min;
        if constexpr (sizeof(T) == 1) at_min = _mm_cmpeq_epi8(a, lowest);
        else if constexpr (sizeof(T) == 2) at_min = _mm_cmpeq_epi16(a, lowest);
        else if constexpr (sizeof(T) == 4) at_min = _mm_cmpeq_epi32(a, lowest);
        else at_min = _mm_cmpeq_epi64(a, lowest);
        return _mm_blendv_epi8(add(a, b), a, at_min);
    }

    // Bit l set where lane l of a is greater than lane l of b (signed,
    // strict); bits from `lanes` up are 0.  16-bit lanes are packed to bytes
    // (saturation keeps all-ones and 0) before the byte mask is taken.
    static QV_SIMD_INLINE uint64_t greater_mask(vector a, vector b) {
        if constexpr (sizeof(T) == 1)
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(a, b))));
        else if constexpr (sizeof(T) == 2)
            return uint64_t(unsigned(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, b), _mm_setzero_si128()))));
        else if constexpr (sizeof(T) == 4)
            return uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(a, b)))));
        else return uint64_t(sse::mask_of_top_bits(sse::greater_s64(a, b)));
    }

    // Bit l set where lanes l of a and b are equal; bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t equal_mask(vector a, vector b) {
        if constexpr (sizeof(T) == 1)
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
        else if constexpr (sizeof(T) == 2)
            return uint64_t(unsigned(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, b), _mm_setzero_si128()))));
        else if constexpr (sizeof(T) == 4)
            return uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)))));
        else return uint64_t(sse::mask_of_top_bits(_mm_cmpeq_epi64(a, b)));
    }

    // Writes `lanes` bytes to p (no alignment needed), byte l = bit l of b0
    // + 2 x bit l of b1 + 4 x bit l of b2 + 8 x bit l of b3; bits from
    // `lanes` up are ignored and no byte past p[lanes - 1] is touched.
    static QV_SIMD_INLINE void store_lane_bits(uint8_t *p, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        sse::store_bytes<lanes>(p, sse::lane_bit_bytes<lanes>(b0, b1, b2, b3));
    }

    // Rewrites the `lanes` bytes at p (no alignment needed): bit k of byte l
    // becomes bit l of bk wherever bit l of mk is set (k = 0 .. 3); every
    // other bit stays.  Bits from `lanes` up are ignored and no byte past
    // p[lanes - 1] is touched.
    static QV_SIMD_INLINE void merge_lane_bits(uint8_t *p, uint64_t m0, uint64_t m1, uint64_t m2,
                                               uint64_t m3, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        const __m128i clear = sse::lane_bit_bytes<lanes>(m0, m1, m2, m3);
        const __m128i set = sse::lane_bit_bytes<lanes>(m0 & b0, m1 & b1, m2 & b2, m3 & b3);
        const __m128i old = sse::load_bytes<lanes>(p);
        sse::store_bytes<lanes>(p, _mm_or_si128(_mm_andnot_si128(clear, old), set));
    }

    // Largest lane (signed).
    static QV_SIMD_INLINE T horizontal_max(vector v) {
        if constexpr (sizeof(T) == 8) {
            const int64_t a = sse::lane0(v), b = sse::lane1(v);
            return T(a > b ? a : b);
        } else {
            // Fold the upper half onto the lower one until one lane is left.
            v = max(v, _mm_srli_si128(v, 8));
            if constexpr (sizeof(T) <= 2) v = max(v, _mm_srli_si128(v, 4));
            if constexpr (sizeof(T) == 1) v = max(v, _mm_srli_si128(v, 2));
            if constexpr (sizeof(T) == 1) {
                v = max(v, _mm_srli_si128(v, 1));
                return T(int8_t(_mm_cvtsi128_si32(v) & 0xff));
            } else if constexpr (sizeof(T) == 2) {
                v = max(v, _mm_srli_si128(v, 2));
                return T(int16_t(_mm_cvtsi128_si32(v) & 0xffff));
            } else {
                v = max(v, _mm_srli_si128(v, 4));
                return T(_mm_cvtsi128_si32(v));
            }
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
    using vector = __m128i;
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
    static QV_SIMD_INLINE vector adds(vector a, vector b) { return _mm_adds_epu8(a, b); }

    // Lane-wise a - b, 0 where b exceeds a.
    static QV_SIMD_INLINE vector subs(vector a, vector b) { return _mm_subs_epu8(a, b); }

    // Lane-wise unsigned maximum.
    static QV_SIMD_INLINE vector max(vector a, vector b) { return _mm_max_epu8(a, b); }

    // True when a > b (unsigned, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) { return !_mm_testz_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(a, b)); }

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
        v = max(v, _mm_srli_si128(v, 8));
        v = max(v, _mm_srli_si128(v, 4));
        v = max(v, _mm_srli_si128(v, 2));
        v = max(v, _mm_srli_si128(v, 1));
        return uint8_t(_mm_cvtsi128_si32(v) & 0xff);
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
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }

    // Unaligned store of `lanes` values.
    static QV_SIMD_INLINE void store_unaligned(T *p, vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }

    // Lane by lane: `if_equal` where a and b hold the same bits, else
    // `otherwise`.
    static QV_SIMD_INLINE vector select_equal(vector a, vector b, vector if_equal,
                                              vector otherwise) {
        vector same;
        if constexpr (sizeof(T) == 1) same = _mm_cmpeq_epi8(a, b);
        else if constexpr (sizeof(T) == 2) same = _mm_cmpeq_epi16(a, b);
        else if constexpr (sizeof(T) == 4) same = _mm_cmpeq_epi32(a, b);
        else same = _mm_cmpeq_epi64(a, b);
        return _mm_blendv_epi8(otherwise, if_equal, same);
    }

    // The low byte of every lane to p[0 .. lanes - 1] (truncated, not
    // saturated); no alignment needed.  Gathered into the low bytes by one
    // byte shuffle, then stored as `lanes` bytes.
    static QV_SIMD_INLINE void store_low_bytes(uint8_t *p, vector v) {
        if constexpr (sizeof(T) == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
        } else {
            constexpr int step = int(sizeof(T));
            const __m128i pick = _mm_setr_epi8(
                0, step % 16, (2 * step) % 16, (3 * step) % 16, (4 * step) % 16, (5 * step) % 16,
                (6 * step) % 16, (7 * step) % 16, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m128i low = _mm_shuffle_epi8(v, pick);
            if constexpr (sizeof(T) == 2) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(p), low);
            } else if constexpr (sizeof(T) == 4) {
                const uint32_t word = uint32_t(_mm_cvtsi128_si32(low));
                __builtin_memcpy(p, &word, 4);
            } else {
                const uint16_t word = uint16_t(_mm_cvtsi128_si32(low));
                __builtin_memcpy(p, &word, 2);
            }
        }
    }
};

// Attribute of every function that runs this tier's multi-target vector code;
// such a function is only reachable after the processor check.
#define QV_MULTI_TARGET __attribute__((target("sse4.1")))
#define QV_MULTI_OP QV_MULTI_TARGET __attribute__((always_inline)) static inline

// Vector operations of the multi-target metric kernels: one unsigned 64-bit
// lane per target, two targets per vector.  Lane masks are plain integers,
// bit l for lane l.
struct SseOps {
    using vec = __m128i;
    using lane_mask = uint8_t;
    static constexpr size_t lanes = 2;

    // ---- Jaro kernel --------------------------------------------------------
    // All lanes 0.
    QV_MULTI_OP vec zero() { return _mm_setzero_si128(); }
    // Every lane x.
    QV_MULTI_OP vec set1(uint64_t x) { return _mm_set1_epi64x(int64_t(x)); }
    // `lanes` words from p; no alignment needed.
    QV_MULTI_OP vec load(const uint64_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    // `lanes` words to p; no alignment needed.
    QV_MULTI_OP void store(uint64_t *p, vec a) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), a);
    }
    QV_MULTI_OP vec bit_and(vec a, vec b) { return _mm_and_si128(a, b); }
    QV_MULTI_OP vec bit_or(vec a, vec b) { return _mm_or_si128(a, b); }
    // (NOT a) AND b.
    QV_MULTI_OP vec bit_andnot(vec a, vec b) { return _mm_andnot_si128(a, b); }
    // Wraps modulo 2^64.
    QV_MULTI_OP vec add(vec a, vec b) { return _mm_add_epi64(a, b); }
    // Wraps modulo 2^64.
    QV_MULTI_OP vec sub(vec a, vec b) { return _mm_sub_epi64(a, b); }
    // Unsigned lane-wise minimum and maximum (through the borrow of a - b).
    QV_MULTI_OP vec min_u(vec a, vec b) {
        return _mm_blendv_epi8(b, a, sse::spread_top_bits(sse::borrow_u64(a, b)));
    }
    QV_MULTI_OP vec max_u(vec a, vec b) {
        return _mm_blendv_epi8(a, b, sse::spread_top_bits(sse::borrow_u64(a, b)));
    }
    // Per-lane shift by the lane's count; a count of 64 or more gives 0
    // (the whole-vector shifts read the low 64 bits of their count).
    QV_MULTI_OP vec shl_var(vec a, vec count) {
        const vec low = _mm_sll_epi64(a, count);
        const vec high = _mm_sll_epi64(a, _mm_unpackhi_epi64(count, count));
        return _mm_blend_epi16(low, high, 0xf0);
    }
    QV_MULTI_OP vec shr_var(vec a, vec count) {
        const vec low = _mm_srl_epi64(a, count);
        const vec high = _mm_srl_epi64(a, _mm_unpackhi_epi64(count, count));
        return _mm_blend_epi16(low, high, 0xf0);
    }
    // Lane l = table[index[l]], `lanes` 32-bit indexes read from index.
    QV_MULTI_OP vec gather(const uint64_t *table, const uint32_t *index) {
        return _mm_set_epi64x(int64_t(table[index[1]]), int64_t(table[index[0]]));
    }
    // Lanes that are not 0.
    QV_MULTI_OP lane_mask nonzero(vec a) {
        return lane_mask(~sse::mask_of_top_bits(_mm_cmpeq_epi64(a, _mm_setzero_si128())) & 3u);
    }
    // Lanes in m get a OR b, the others keep src.
    QV_MULTI_OP vec mask_or(vec src, lane_mask m, vec a, vec b) {
        return _mm_blendv_epi8(src, _mm_or_si128(a, b), sse::lanes_of_mask(m));
    }
    // ---- end of the Jaro kernel's operations ---------------------------------

    // ---- Levenshtein, OSA and Indel kernels ---------------------------------
    // Lane-wise exclusive or.
    QV_MULTI_OP vec bit_xor(vec a, vec b) { return _mm_xor_si128(a, b); }
    // Every bit complemented.
    QV_MULTI_OP vec bit_not(vec a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    // Shift by the constant N (0 < N < 64); zeros enter, bits shifted out are lost.
    template <int N>
    QV_MULTI_OP vec shift_left(vec a) { return _mm_slli_epi64(a, N); }
    template <int N>
    QV_MULTI_OP vec shift_right(vec a) { return _mm_srli_epi64(a, N); }
    // Lane l = table[index lane l]; every index must address a readable word.
    QV_MULTI_OP vec lookup(const uint64_t *table, vec index) {
        return _mm_set_epi64x(int64_t(table[uint64_t(sse::lane1(index))]),
                              int64_t(table[uint64_t(sse::lane0(index))]));
    }
    // Number of set bits of each lane, 0 to 64 (no population-count
    // instruction: nibble table lookups, then the bytes of each lane summed).
    QV_MULTI_OP vec popcount(vec a) {
        const vec nibbles = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
        const vec low = _mm_set1_epi8(0x0f);
        const vec lo = _mm_shuffle_epi8(nibbles, _mm_and_si128(a, low));
        const vec hi = _mm_shuffle_epi8(nibbles, _mm_and_si128(_mm_srli_epi64(a, 4), low));
        return _mm_sad_epu8(_mm_add_epi8(lo, hi), _mm_setzero_si128());
    }
    // Lanes where a < b as unsigned 64-bit values.
    QV_MULTI_OP lane_mask less_than(vec a, vec b) {
        return lane_mask(sse::mask_of_top_bits(sse::borrow_u64(a, b)));
    }
    // Lanes in m get v + a (wrapping), the others keep v.
    QV_MULTI_OP vec add_masked(vec v, lane_mask m, vec a) {
        return _mm_add_epi64(v, _mm_and_si128(a, sse::lanes_of_mask(m)));
    }
    // Lanes in m get v - a (wrapping), the others keep v.
    QV_MULTI_OP vec sub_masked(vec v, lane_mask m, vec a) {
        return _mm_sub_epi64(v, _mm_and_si128(a, sse::lanes_of_mask(m)));
    }
    // Lanes in m get a, the others b.
    QV_MULTI_OP vec select(lane_mask m, vec a, vec b) {
        return _mm_blendv_epi8(b, a, sse::lanes_of_mask(m));
    }
    // ---- end of the Levenshtein, OSA and Indel kernels' operations ----------
};

// The multi-target operations type of this build, as the shared kernels name it.
using MultiTargetOps = SseOps;

// Vector operations of the query-block kernels: one query per lane of Bits
// bits (8, 16, 32 or 64), 128 / Bits queries per vector.  Additions wrap
// inside each lane; no carry crosses a lane boundary.
template <unsigned Bits>
struct QueryLaneOps {
    static_assert(Bits == 8 || Bits == 16 || Bits == 32 || Bits == 64);
    using vec = __m128i;
    static constexpr size_t vector_bytes = 16;
    static constexpr size_t lanes = 128 / Bits;

    // All lanes 0.
    QV_MULTI_OP vec zero() { return _mm_setzero_si128(); }
    // One vector from p, which must be 16-byte aligned.
    QV_MULTI_OP vec load(const void *p) { return _mm_load_si128(static_cast<const __m128i *>(p)); }
    // One vector to p, which must be 16-byte aligned.
    QV_MULTI_OP void store(void *p, vec a) { _mm_store_si128(static_cast<__m128i *>(p), a); }
    QV_MULTI_OP vec bit_and(vec a, vec b) { return _mm_and_si128(a, b); }
    QV_MULTI_OP vec bit_or(vec a, vec b) { return _mm_or_si128(a, b); }
    QV_MULTI_OP vec bit_xor(vec a, vec b) { return _mm_xor_si128(a, b); }
    // (NOT a) AND b.
    QV_MULTI_OP vec bit_andnot(vec a, vec b) { return _mm_andnot_si128(a, b); }
    // Every bit complemented.
    QV_MULTI_OP vec bit_not(vec a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    // Lane-wise a + b modulo 2^Bits.
    QV_MULTI_OP vec add(vec a, vec b) {
        if constexpr (Bits == 8) return _mm_add_epi8(a, b);
        else if constexpr (Bits == 16) return _mm_add_epi16(a, b);
        else if constexpr (Bits == 32) return _mm_add_epi32(a, b);
        else return _mm_add_epi64(a, b);
    }
    // All-ones lanes where a and b are equal, 0 elsewhere (pcmpeqq is SSE4.1).
    QV_MULTI_OP vec equal(vec a, vec b) {
        if constexpr (Bits == 8) return _mm_cmpeq_epi8(a, b);
        else if constexpr (Bits == 16) return _mm_cmpeq_epi16(a, b);
        else if constexpr (Bits == 32) return _mm_cmpeq_epi32(a, b);
        else return _mm_cmpeq_epi64(a, b);
    }
    // counter + 1 (wrapping) in the lanes where x has the single bit that
    // the lane of `bit` holds (which must not be 0); the other lanes keep
    // counter.
    QV_MULTI_OP vec add_where_bit(vec counter, vec x, vec bit) {
        const vec hit = equal(_mm_and_si128(x, bit), bit);
        if constexpr (Bits == 8) return _mm_sub_epi8(counter, hit);
        else if constexpr (Bits == 16) return _mm_sub_epi16(counter, hit);
        else if constexpr (Bits == 32) return _mm_sub_epi32(counter, hit);
        else return _mm_sub_epi64(counter, hit);
    }
    // counter - 1 (wrapping) in the lanes where x has the lane's bit of `bit`.
    QV_MULTI_OP vec sub_where_bit(vec counter, vec x, vec bit) {
        return add(counter, equal(_mm_and_si128(x, bit), bit));
    }
    // Lane-wise a - b modulo 2^Bits.
    QV_MULTI_OP vec sub(vec a, vec b) {
        if constexpr (Bits == 8) return _mm_sub_epi8(a, b);
        else if constexpr (Bits == 16) return _mm_sub_epi16(a, b);
        else if constexpr (Bits == 32) return _mm_sub_epi32(a, b);
        else return _mm_sub_epi64(a, b);
    }
    // All-ones lanes where a < b (unsigned), 0 elsewhere: max(a, b) is not
    // a; the 64-bit lanes through the borrow of a - b.
    QV_MULTI_OP vec lanes_less(vec a, vec b) {
        if constexpr (Bits == 8) return bit_not(equal(_mm_max_epu8(a, b), a));
        else if constexpr (Bits == 16) return bit_not(equal(_mm_max_epu16(a, b), a));
        else if constexpr (Bits == 32) return bit_not(equal(_mm_max_epu32(a, b), a));
        else return sse::spread_top_bits(sse::borrow_u64(a, b));
    }
    // All-ones lanes where a is not 0, 0 elsewhere.
    QV_MULTI_OP vec lanes_nonzero(vec a) { return bit_not(equal(a, _mm_setzero_si128())); }
};

QV_NAMESPACE_END
