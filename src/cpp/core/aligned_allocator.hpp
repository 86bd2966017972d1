// 64-byte aligned storage for every lane buffer of the vector kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

inline constexpr std::size_t kLaneAlignment = 64;

template <class T>
struct AlignedAllocator {
    using value_type = T;

    AlignedAllocator() noexcept = default;
    template <class U>
    AlignedAllocator(const AlignedAllocator<U> &) noexcept {}

    // Counts whose byte size would not fit in 64 bits are refused before the
    // multiplication can wrap into a short allocation.
    T *allocate(std::size_t n) {
        if constexpr (sizeof(T) > 1) {
            if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
                throw std::bad_array_new_length();
        }
        return static_cast<T *>(
            ::operator new(n * sizeof(T), std::align_val_t{kLaneAlignment}));
    }

    void deallocate(T *p, std::size_t) noexcept {
        ::operator delete(p, std::align_val_t{kLaneAlignment});
    }

    template <class U>
    bool operator==(const AlignedAllocator<U> &) const noexcept { return true; }
};

template <class T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

QV_NAMESPACE_END
