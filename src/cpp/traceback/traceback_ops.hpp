// The vector operations the traceback kernels of this build run on: the
// anti-diagonal operations of the backend, or on the portable build, which
// has none, one cell per step.
//
// Include the build's backend header first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

#ifdef QV_PORTABLE_TIER
// The portable build has no anti-diagonal operations: one cell per step.
template <class T>
struct OneCellOps {
    using score_type = T;
    using vector = T;
    static constexpr std::size_t lanes = 1;
    using U = std::make_unsigned_t<T>;
    static vector zero() { return 0; }
    static vector broadcast(T x) { return x; }
    static vector load(const T *p) { return *p; }
    static void store(T *p, vector v) { *p = v; }
    static vector load_unaligned(const T *p) { return *p; }
    static void store_unaligned(T *p, vector v) { *p = v; }
    static vector add(vector a, vector b) { return T(U(U(a) + U(b))); }
    static vector max(vector a, vector b) { return a > b ? a : b; }
    static bool any_greater(vector a, vector b) { return a > b; }
    static vector shift_lanes_up(vector, T entering) { return entering; }
    static vector add_keep_min(vector a, vector b) {
        return a == std::numeric_limits<T>::min() ? a : add(a, b);
    }
    template <std::size_t K>
    static vector shift_lanes_up_by_min(vector) { return std::numeric_limits<T>::min(); }
    static T horizontal_max(vector v) { return v; }
    // Lane masks of the one lane: bit 0.
    static uint64_t greater_mask(vector a, vector b) { return a > b ? 1 : 0; }
    static uint64_t equal_mask(vector a, vector b) { return a == b ? 1 : 0; }
    static vector select_equal(vector a, vector b, vector if_equal, vector otherwise) {
        return a == b ? if_equal : otherwise;
    }
    static void store_low_bytes(uint8_t *p, vector v) { *p = uint8_t(U(v)); }
};
template <class T>
using TracebackOps = OneCellOps<T>;
#else
template <class T>
using TracebackOps = DiagonalOps<T>;
#endif

QV_NAMESPACE_END
