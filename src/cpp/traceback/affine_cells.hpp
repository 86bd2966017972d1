// The cell arithmetic every affine-gap (Gotoh) fill shares: the four scores,
// minus infinity as the minimum of the cell type, additions that keep it,
// and the border gap runs of a global alignment.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace affine_traceback {

template <class T>
inline constexpr T kMinusInf = std::numeric_limits<T>::min();

template <class T>
struct Scores {
    T match, mismatch, open, extend;
};

// a + b in T's two's complement; minus infinity when a is.
template <class T>
inline T add_inf(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return a == kMinusInf<T> ? a : T(U(U(a) + U(b)));
}

// open + (k - 1) x extend, the k-th border cell of a global row or column.
template <class T>
inline T border_gap(uint64_t k, const Scores<T> &p) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(p.open) + U((k - 1) * uint64_t(int64_t(p.extend)))));
}

}  // namespace affine_traceback

QV_NAMESPACE_END
