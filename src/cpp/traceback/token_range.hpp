// A view of part of a channel-id sequence, read forwards or backwards, and
// the checked size products of the bounded-memory tracebacks.
#pragma once

#include <cstdint>
#include <new>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Element k is data[begin + k], or data[end - 1 - k] when `reversed`; the
// sequence itself belongs to the caller's pair and outlives every view.
struct TokenRange {
    const uint8_t *data = nullptr;
    uint64_t begin = 0;
    uint64_t end = 0;
    bool reversed = false;

    uint64_t size() const { return end - begin; }
    uint8_t operator[](uint64_t k) const { return reversed ? data[end - 1 - k] : data[begin + k]; }
    TokenRange flipped() const { return {data, begin, end, !reversed}; }
    // The first h elements in reading order, and the others; both keep the
    // reading direction.
    TokenRange head(uint64_t h) const {
        return reversed ? TokenRange{data, end - h, end, true} : TokenRange{data, begin, begin + h, false};
    }
    TokenRange tail(uint64_t h) const {
        return reversed ? TokenRange{data, begin, end - h, true} : TokenRange{data, begin + h, end, false};
    }
};

// a x b, refusing a product that does not fit in 64 bits with the
// allocation error (MemoryError in Python) before anything is sized by it.
inline uint64_t checked_product(uint64_t a, uint64_t b) {
    uint64_t p;
    if (__builtin_mul_overflow(a, b, &p))
        throw std::bad_alloc();
    return p;
}

QV_NAMESPACE_END
