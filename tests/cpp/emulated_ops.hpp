// Plain-array vector operations with any lane count, for the unit tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace emulated {

// Models one vector register as N lanes of T held in a plain array, so each member is a per-lane
// loop.
template <class T, std::size_t N>
struct Ops {
    using score_type = T;
    using vector = std::array<T, N>;
    static constexpr std::size_t lanes = N;
    using U = std::make_unsigned_t<T>;

    static vector zero() { return broadcast(T(0)); }
    static vector broadcast(T x) {
        vector v;
        v.fill(x);
        return v;
    }
    static vector load(const T *p) {
        vector v;
        for (std::size_t i = 0; i < N; ++i) v[i] = p[i];
        return v;
    }
    static void store(T *p, const vector &v) {
        for (std::size_t i = 0; i < N; ++i) p[i] = v[i];
    }
    // Wraps like the hardware lanes.
    static vector add(const vector &a, const vector &b) {
        vector v;
        // Adding in the unsigned type keeps signed overflow defined and wraps it: at int8_t, 127 +
        // 1 gives -128.
        for (std::size_t i = 0; i < N; ++i) v[i] = T(U(U(a[i]) + U(b[i])));
        return v;
    }
    static vector max(const vector &a, const vector &b) {
        vector v;
        for (std::size_t i = 0; i < N; ++i) v[i] = a[i] > b[i] ? a[i] : b[i];
        return v;
    }
    static bool any_greater(const vector &a, const vector &b) {
        for (std::size_t i = 0; i < N; ++i)
            if (a[i] > b[i]) return true;
        return false;
    }
    // Each lane takes the value from the lane below it, the new value enters lane 0, and the top
    // lane's value is dropped.
    static vector shift_lanes_up(const vector &a, T entering) {
        vector v;
        v[0] = entering;
        for (std::size_t i = 1; i < N; ++i) v[i] = a[i - 1];
        return v;
    }
    template <std::size_t K>
    static vector shift_lanes_up_by(const vector &a) {
        // Value-initialised, so the K lowest lanes come out 0; the _min variant below fills them
        // with the smallest T instead.
        vector v{};
        for (std::size_t i = K; i < N; ++i) v[i] = a[i - K];
        return v;
    }
    template <std::size_t K>
    static vector shift_lanes_up_by_min(const vector &a) {
        vector v;
        v.fill(std::numeric_limits<T>::min());
        for (std::size_t i = K; i < N; ++i) v[i] = a[i - K];
        return v;
    }
    // Lanes where a already holds the smallest T keep it instead of wrapping: at int16_t, -32768 +
    // -1 would otherwise become 32767.
    static vector add_keep_min(const vector &a, const vector &b) {
        vector v = add(a, b);
        for (std::size_t i = 0; i < N; ++i)
            if (a[i] == std::numeric_limits<T>::min()) v[i] = a[i];
        return v;
    }
    // Bit i is set when a[i] > b[i]; the shift needs N of at most 64.
    static uint64_t greater_mask(const vector &a, const vector &b) {
        uint64_t bits = 0;
        for (std::size_t i = 0; i < N; ++i) bits |= uint64_t(a[i] > b[i]) << i;
        return bits;
    }
    static uint64_t equal_mask(const vector &a, const vector &b) {
        uint64_t bits = 0;
        for (std::size_t i = 0; i < N; ++i) bits |= uint64_t(a[i] == b[i]) << i;
        return bits;
    }
    // The anti-diagonal members.
    static vector load_unaligned(const T *p) { return load(p); }
    static void store_unaligned(T *p, const vector &v) { store(p, v); }
    static vector select_equal(const vector &a, const vector &b, const vector &if_equal,
                               const vector &otherwise) {
        vector v;
        for (std::size_t i = 0; i < N; ++i) v[i] = a[i] == b[i] ? if_equal[i] : otherwise[i];
        return v;
    }
    // Keeps only the low byte of each lane through the unsigned type: int16_t -1 is stored as 255.
    static void store_low_bytes(uint8_t *p, const vector &v) {
        for (std::size_t i = 0; i < N; ++i) p[i] = uint8_t(U(v[i]));
    }
    // Byte l gathers bit l of b0..b3 into its bits 0..3: if only b0 and b2 have bit 2 set, p[2]
    // becomes 5.
    static void store_lane_bits(uint8_t *p, uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3) {
        for (std::size_t l = 0; l < N; ++l)
            p[l] = uint8_t(((b0 >> l) & 1) | (((b1 >> l) & 1) << 1) | (((b2 >> l) & 1) << 2) |
                           (((b3 >> l) & 1) << 3));
    }
    static void merge_lane_bits(uint8_t *p, uint64_t m0, uint64_t m1, uint64_t m2, uint64_t m3,
                                uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3) {
        for (std::size_t l = 0; l < N; ++l) {
            // Bits of the four masks pick which of the byte's low four bits are replaced; the high
            // four bits and unmasked bits keep their stored value.
            const unsigned clear = unsigned(((m0 >> l) & 1) | (((m1 >> l) & 1) << 1) |
                                            (((m2 >> l) & 1) << 2) | (((m3 >> l) & 1) << 3));
            // Only bits set in both a mask and its value word are written as 1, so a masked bit
            // whose value bit is 0 ends cleared.
            const unsigned set = unsigned((((m0 & b0) >> l) & 1) | ((((m1 & b1) >> l) & 1) << 1) |
                                          ((((m2 & b2) >> l) & 1) << 2) |
                                          ((((m3 & b3) >> l) & 1) << 3));
            p[l] = uint8_t((p[l] & ~clear) | set);
        }
    }
    static T horizontal_max(const vector &a) {
        // Starts from lane 0, so N must be at least 1.
        T m = a[0];
        for (std::size_t i = 1; i < N; ++i) m = a[i] > m ? a[i] : m;
        return m;
    }
};

// Fixes the lane count so that Lanes<N>::ops is a template of the element type alone, the shape a
// template<class> class Ops parameter takes.
template <std::size_t N>
struct Lanes {
    template <class T>
    using ops = Ops<T, N>;
};

}  // namespace emulated
