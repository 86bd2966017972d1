// Normalized similarities from distances.  Each operation is rounded on its
// own, in the order written.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Levenshtein, restricted and true Damerau-Levenshtein: 1 - d / max(la, lb),
// clamped at 0 (a cutoff-limited d may exceed the longer length).
inline double normalize_by_longer(uint64_t d, uint64_t la, uint64_t lb) {
    uint64_t n = std::max(la, lb);
    if (n == 0) return 1.0;
    double r = double(d) / double(n);
    return r >= 1.0 ? 0.0 : 1.0 - r;
}

inline double normalize_true_damerau(uint64_t d, uint64_t la, uint64_t lb) {
    return normalize_by_longer(d, la, lb);
}

inline double normalize_indel(uint64_t d, uint64_t la, uint64_t lb) {
    uint64_t n = la + lb;
    if (n == 0) return 1.0;
    return 1.0 - double(d) / double(n);
}

inline double normalize_hamming(uint64_t d, uint64_t n) {
    if (n == 0) return 1.0;
    return 1.0 - double(d) / double(n);
}

QV_NAMESPACE_END
