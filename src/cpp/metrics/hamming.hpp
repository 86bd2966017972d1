// Hamming distance: the number of positions at which two equal-length
// sequences differ.  These kernels are reached without the processor check,
// so they stay baseline code; the fixed-size blocks below are what the
// compiler turns into full-width compares and byte sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// Equal positions in one block of B symbols (B <= 64).  Bytes sum in byte
// lanes until one horizontal add per block; wider tokens sum in 32-bit
// lanes (gcc 12 at -O3 miscounts a 16-bit accumulator over 16-token blocks).
template <size_t B, class T>
inline uint64_t equal_in_block(const T *a, const T *b) {
    static_assert(B <= 64);
    using Acc = std::conditional_t<sizeof(T) == 1, uint8_t, uint32_t>;
    Acc equal = 0;
    for (size_t j = 0; j < B; ++j)
        equal += Acc(a[j] == b[j]);
    return equal;
}

template <class T>
inline uint64_t hamming_count(const T *a, const T *b, size_t n) {
    // 64 bytes per step, then 32, then one symbol at a time; the result only
    // depends on the symbols.
    constexpr size_t wide = 64 / sizeof(T), half = 32 / sizeof(T);
    uint64_t equal = 0;
    size_t i = 0;
    for (; i + wide <= n; i += wide)
        equal += equal_in_block<wide>(a + i, b + i);
    for (; i + half <= n; i += half)
        equal += equal_in_block<half>(a + i, b + i);
    for (; i < n; ++i)
        equal += a[i] == b[i];
    return uint64_t(n) - equal;
}

}  // namespace detail

inline uint64_t hamming_distance_bytes(const uint8_t *a, const uint8_t *b, size_t length) {
    return detail::hamming_count(a, b, length);
}

// The first `count` positions of both; the caller has checked the lengths.
template <class T>
uint64_t hamming_distance(const std::vector<T> &query, const std::vector<T> &target,
                          size_t count) {
    return detail::hamming_count(query.data(), target.data(), count);
}

QV_NAMESPACE_END
