// Multi-target operations on plain arrays, any lane count: runs the
// multi-target kernels on any processor and makes lane-count bugs
// reproducible with 1, 3 or 8 lanes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

template <size_t N>
struct EmulatedOps {
    struct Vec {
        uint64_t v[N];
    };
    using Mask = uint64_t;
    static constexpr size_t lanes = N;

    template <class F>
    static Vec map(F f) {
        Vec r;
        for (size_t j = 0; j < N; ++j) r.v[j] = f(j);
        return r;
    }
    static Vec zero() { return broadcast(0); }
    static Vec broadcast(uint64_t x) { return map([&](size_t) { return x; }); }
    static Vec load(const uint64_t *p) { return map([&](size_t j) { return p[j]; }); }
    static void store(uint64_t *p, Vec a) {
        for (size_t j = 0; j < N; ++j) p[j] = a.v[j];
    }
    static Vec bit_and(Vec a, Vec b) { return map([&](size_t j) { return a.v[j] & b.v[j]; }); }
    static Vec bit_or(Vec a, Vec b) { return map([&](size_t j) { return a.v[j] | b.v[j]; }); }
    static Vec bit_xor(Vec a, Vec b) { return map([&](size_t j) { return a.v[j] ^ b.v[j]; }); }
    static Vec bit_andnot(Vec a, Vec b) { return map([&](size_t j) { return a.v[j] & ~b.v[j]; }); }
    static Vec bit_not(Vec a) { return map([&](size_t j) { return ~a.v[j]; }); }
    static Vec add(Vec a, Vec b) { return map([&](size_t j) { return a.v[j] + b.v[j]; }); }
    static Vec sub(Vec a, Vec b) { return map([&](size_t j) { return a.v[j] - b.v[j]; }); }
    template <int S>
    static Vec shift_left(Vec a) { return map([&](size_t j) { return a.v[j] << S; }); }
    template <int S>
    static Vec shift_right(Vec a) { return map([&](size_t j) { return a.v[j] >> S; }); }
    static Vec gather(const uint64_t *t, Vec i) { return map([&](size_t j) { return t[i.v[j]]; }); }
    static Vec popcount(Vec a) { return map([&](size_t j) { return uint64_t(std::popcount(a.v[j])); }); }
    template <class P>
    static Mask lanes_where(P p) {
        Mask m = 0;
        for (size_t j = 0; j < N; ++j)
            if (p(j)) m |= Mask(1) << j;
        return m;
    }
    static Mask less_than(Vec a, Vec b) { return lanes_where([&](size_t j) { return a.v[j] < b.v[j]; }); }
    static Mask test(Vec a, Vec b) { return lanes_where([&](size_t j) { return (a.v[j] & b.v[j]) != 0; }); }
    static bool has(Mask m, size_t j) { return (m >> j) & 1; }
    static Vec add_masked(Vec v, Mask m, Vec a) {
        return map([&](size_t j) { return has(m, j) ? v.v[j] + a.v[j] : v.v[j]; });
    }
    static Vec sub_masked(Vec v, Mask m, Vec a) {
        return map([&](size_t j) { return has(m, j) ? v.v[j] - a.v[j] : v.v[j]; });
    }
    static Vec select(Mask m, Vec a, Vec b) { return map([&](size_t j) { return has(m, j) ? a.v[j] : b.v[j]; }); }
    static Mask mask_none() { return 0; }
    static Mask mask_and(Mask a, Mask b) { return a & b; }
    static Mask mask_or(Mask a, Mask b) { return a | b; }
    static Mask mask_andnot(Mask a, Mask b) { return a & ~b; }
    static bool mask_empty(Mask m) { return m == 0; }
};
