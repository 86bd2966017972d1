// Tier d: the portable build.  No vector instructions and no processor
// check: the striped kernels keep 8, 4 or 2 score lanes of 8, 16 or 32 bits
// in one 64-bit general-purpose word and do lane arithmetic with ordinary
// integer instructions; 64-bit scores take one lane per word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu_features.hpp"

QV_NAMESPACE_BEGIN

struct BackendTraits {
    // Nothing to check: every instruction is baseline x86-64.
    static constexpr uint32_t required_features = 0;
    static constexpr const char *unavailable_message = "";
    // Traceback routes: no masked or striped traceback (no vector lanes to
    // trace through): the profile traceback for every linear gap, the
    // full-matrix affine kernel for affine paths and path information.
    static constexpr LocalLinearTraceback local_linear_traceback = LocalLinearTraceback::profile;
    static constexpr AffinePathTraceback affine_path_traceback = AffinePathTraceback::full_matrix;
    static constexpr AffinePathInfoTraceback affine_path_info_traceback =
        AffinePathInfoTraceback::full_matrix;
};

// Width errors of the packed affine roads.  The intake gives no other
// width than 8, 16, 32 and 64, so these guard an invariant.
inline constexpr const char kPackedAffineWidthError[] = "unsupported TIERD affine score width";
inline constexpr const char kPackedLocalAffineWidthError[] =
    "unsupported TIERD affine Farrar score width";
inline constexpr const char kPackedGlobalAffineWidthError[] =
    "unsupported TIERD global affine Farrar score width";

// The kernels' target attribute: none is needed here.
#define QV_SIMD_TARGET
#define QV_SIMD_INLINE __attribute__((always_inline)) inline

namespace packed {

// Lane constants of a word of T lanes: `ones` has 1 in the lowest bit of
// every lane (0x0101..01 for bytes), `high` the sign bit of every lane,
// `low` the other bits.
template <class T>
struct LaneBits {
    static constexpr unsigned bits = 8 * sizeof(T);
    static constexpr uint64_t ones = bits == 64 ? 1 : ~uint64_t(0) / ((uint64_t(1) << (bits & 63)) - 1);
    static constexpr uint64_t high = ones << (bits - 1);
    static constexpr uint64_t low = ~high;
};

}  // namespace packed

// ---------------------------------------------------------------------------
// Striped-kernel lane operations (`SimdOps`) on packed words.
//
// T is int8_t, int16_t or int32_t (8, 4 or 2 lanes per word; lane 0 in the
// least significant bits, so a stored word is an array of T in memory
// order), or int64_t (one lane).  Every operation is branch-free word
// arithmetic; lane sums wrap in T and never carry into the next lane.
// ---------------------------------------------------------------------------

template <class T>
struct SimdOps {
    static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>,
                  "striped score lanes are signed 8, 16, 32 or 64-bit integers");
    using score_type = T;
    using vector = uint64_t;
    using bits_of = packed::LaneBits<T>;
    static constexpr std::size_t vector_bytes = 8;
    static constexpr std::size_t lanes = vector_bytes / sizeof(T);

    static QV_SIMD_INLINE vector lane_bits(T value) {
        return vector(std::make_unsigned_t<T>(value));
    }

    // All lanes 0.
    static QV_SIMD_INLINE vector zero() { return 0; }

    // `value` in every lane.
    static QV_SIMD_INLINE vector broadcast(T value) { return lane_bits(value) * bits_of::ones; }

    // One word from `lanes` values in memory order.
    static QV_SIMD_INLINE vector load(const T *p) {
        vector v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static QV_SIMD_INLINE void store(T *p, vector v) { std::memcpy(p, &v, sizeof v); }

    // Lane-wise a + b, wrapping in T: the sums of the low bits cannot carry
    // out of a lane, and the sign bits are completed by exclusive or.
    static QV_SIMD_INLINE vector add(vector a, vector b) {
        if constexpr (lanes == 1) return a + b;
        else return ((a & bits_of::low) + (b & bits_of::low)) ^ ((a ^ b) & bits_of::high);
    }

    // The sign bit of every lane where a > b (signed), other bits 0.  Lanes
    // of different signs decide by the signs; lanes of equal signs by the
    // sign of b - a, which cannot overflow then.
    static QV_SIMD_INLINE vector greater(vector a, vector b) {
        const vector diff = ((b | bits_of::high) - (a & bits_of::low)) ^ ((b ^ ~a) & bits_of::high);
        return ((b & ~a) | (~(a ^ b) & diff)) & bits_of::high;
    }

    // Lane-wise signed maximum.
    static QV_SIMD_INLINE vector max(vector a, vector b) {
        if constexpr (lanes == 1) {
            return int64_t(a) > int64_t(b) ? a : b;
        } else {
            const vector sign = greater(a, b);
            // Every bit of the lanes whose sign bit is set in `sign`.
            const vector whole = (sign - (sign >> (bits_of::bits - 1))) | sign;
            return b ^ ((a ^ b) & whole);
        }
    }

    // True when a > b (signed, strict) in at least one lane.
    static QV_SIMD_INLINE bool any_greater(vector a, vector b) {
        if constexpr (lanes == 1) return int64_t(a) > int64_t(b);
        else return greater(a, b) != 0;
    }

    // Moves every lane up by one: lane l takes lane l - 1, lane 0 takes
    // `entering`, and the top lane's value is dropped.
    static QV_SIMD_INLINE vector shift_lanes_up(vector v, T entering) {
        if constexpr (lanes == 1) return lane_bits(entering);
        else return (v << bits_of::bits) | lane_bits(entering);
    }

    // Moves every lane up by K: lanes 0 .. K - 1 take 0.
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by(vector v) {
        static_assert(K >= 1 && K < lanes);
        return v << (K * bits_of::bits);
    }

    // Moves every lane up by K: lanes 0 .. K - 1 take the smallest value of
    // T (minus infinity of the global kernels).
    template <std::size_t K>
    static QV_SIMD_INLINE vector shift_lanes_up_by_min(vector v) {
        static_assert(K >= 1 && K < lanes);
        constexpr unsigned shift = unsigned(K * bits_of::bits);
        constexpr vector fill = bits_of::high & ((uint64_t(1) << shift) - 1);
        return (v << shift) | fill;
    }

    // Lane-wise a + b, wrapping, except that a lane where a holds the
    // smallest value of T (sign bit alone) keeps it.
    static QV_SIMD_INLINE vector add_keep_min(vector a, vector b) {
        if constexpr (lanes == 1) {
            return a == bits_of::high ? a : a + b;
        } else {
            // x is 0 exactly in the lanes holding the minimum; the sign bit
            // of ((x & low) + low) | x is set in every other lane.
            const vector x = a ^ bits_of::high;
            const vector at_min = ~(((x & bits_of::low) + bits_of::low) | x) & bits_of::high;
            const vector whole = (at_min - (at_min >> (bits_of::bits - 1))) | at_min;
            return (add(a, b) & ~whole) | (a & whole);
        }
    }

    // Bit l set where lane l of a is greater than lane l of b (signed,
    // strict); bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t greater_mask(vector a, vector b) {
        if constexpr (lanes == 1) return uint64_t(int64_t(a) > int64_t(b));
        else return lane_signs(greater(a, b));
    }

    // Bit l set where lanes l of a and b are equal; bits from `lanes` up are 0.
    static QV_SIMD_INLINE uint64_t equal_mask(vector a, vector b) {
        if constexpr (lanes == 1) {
            return uint64_t(a == b);
        } else {
            // x is 0 exactly in the equal lanes; the sign bit of
            // ((x & low) + low) | x is set in every other lane.
            const vector x = a ^ b;
            return lane_signs(~(((x & bits_of::low) + bits_of::low) | x) & bits_of::high);
        }
    }

    // The sign bits of the lanes gathered into bits 0 .. lanes - 1.
    static QV_SIMD_INLINE uint64_t lane_signs(vector signs) {
        uint64_t bits = 0;
        for (std::size_t l = 0; l < lanes; ++l)
            bits |= ((signs >> ((l + 1) * bits_of::bits - 1)) & 1) << l;
        return bits;
    }

    // Writes `lanes` bytes to p (no alignment needed), byte l = bit l of b0
    // + 2 x bit l of b1 + 4 x bit l of b2 + 8 x bit l of b3; bits from
    // `lanes` up are ignored and no byte past p[lanes - 1] is touched.
    static QV_SIMD_INLINE void store_lane_bits(uint8_t *p, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        for (std::size_t l = 0; l < lanes; ++l)
            p[l] = uint8_t(((b0 >> l) & 1) | (((b1 >> l) & 1) << 1) | (((b2 >> l) & 1) << 2) |
                           (((b3 >> l) & 1) << 3));
    }

    // Rewrites the `lanes` bytes at p (no alignment needed): bit k of byte l
    // becomes bit l of bk wherever bit l of mk is set (k = 0 .. 3); every
    // other bit stays.  Bits from `lanes` up are ignored and no byte past
    // p[lanes - 1] is touched.
    static QV_SIMD_INLINE void merge_lane_bits(uint8_t *p, uint64_t m0, uint64_t m1, uint64_t m2,
                                               uint64_t m3, uint64_t b0, uint64_t b1,
                                               uint64_t b2, uint64_t b3) {
        for (std::size_t l = 0; l < lanes; ++l) {
            const unsigned clear = unsigned(((m0 >> l) & 1) | (((m1 >> l) & 1) << 1) |
                                            (((m2 >> l) & 1) << 2) | (((m3 >> l) & 1) << 3));
            const unsigned set = unsigned((((m0 & b0) >> l) & 1) | ((((m1 & b1) >> l) & 1) << 1) |
                                          ((((m2 & b2) >> l) & 1) << 2) |
                                          ((((m3 & b3) >> l) & 1) << 3));
            p[l] = uint8_t((p[l] & ~clear) | set);
        }
    }

    // Largest lane (signed); runs once per kernel call.
    static QV_SIMD_INLINE T horizontal_max(vector v) {
        T best = T(v);
        for (std::size_t l = 1; l < lanes; ++l) {
            const T x = T(v >> (l * bits_of::bits));
            best = x > best ? x : best;
        }
        return best;
    }
};

// The portable build has no anti-diagonal kernels: the exact local scores
// run the scalar recurrence instead (farrar/kernels/scalar_linear.hpp).
template <class T>
struct DiagonalOps;

QV_NAMESPACE_END
