// Plain-array vector operations of any lane count, so the vector kernels can
// run at 2 to 64 lanes on any machine in the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T, size_t L>
struct EmulatedOps {
    struct vec {
        T v[L];
    };
    static constexpr size_t lanes = L;
    using U = std::make_unsigned_t<T>;

    static vec load(const void *p) {
        vec r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void store(void *p, vec a) { std::memcpy(p, a.v, sizeof a.v); }
    static vec zero() { return set1(0); }
    static vec set1(T x) {
        vec r;
        for (size_t l = 0; l < L; ++l) r.v[l] = x;
        return r;
    }
    static vec add(vec a, vec b) {
        for (size_t l = 0; l < L; ++l) a.v[l] = T(U(a.v[l]) + U(b.v[l]));
        return a;
    }
    static vec max(vec a, vec b) {
        for (size_t l = 0; l < L; ++l) a.v[l] = a.v[l] > b.v[l] ? a.v[l] : b.v[l];
        return a;
    }
    static vec select_equal(vec a, vec b, vec if_equal, vec otherwise) {
        for (size_t l = 0; l < L; ++l) a.v[l] = a.v[l] == b.v[l] ? if_equal.v[l] : otherwise.v[l];
        return a;
    }
    static T reduce_max(vec a) {
        T best = a.v[0];
        for (size_t l = 1; l < L; ++l) best = a.v[l] > best ? a.v[l] : best;
        return best;
    }
};
