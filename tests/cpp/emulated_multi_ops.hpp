// Multi-target operations on plain arrays, any lane count: runs the
// multi-target kernels on any processor and makes lane-count bugs
// reproducible with 1, 3 or 8 lanes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

template <size_t N>
struct EmulatedOps {
    struct vec {
        uint64_t v[N];
    };
    using lane_mask = uint64_t;
    static constexpr size_t lanes = N;

    template <class F>
    static vec map(F f) {
        vec r;
        for (size_t j = 0; j < N; ++j) r.v[j] = f(j);
        return r;
    }
    static vec zero() { return set1(0); }
    static vec set1(uint64_t x) { return map([&](size_t) { return x; }); }
    static vec load(const uint64_t *p) { return map([&](size_t j) { return p[j]; }); }
    static void store(uint64_t *p, vec a) {
        for (size_t j = 0; j < N; ++j) p[j] = a.v[j];
    }
    static vec bit_and(vec a, vec b) { return map([&](size_t j) { return a.v[j] & b.v[j]; }); }
    static vec bit_or(vec a, vec b) { return map([&](size_t j) { return a.v[j] | b.v[j]; }); }
    static vec bit_xor(vec a, vec b) { return map([&](size_t j) { return a.v[j] ^ b.v[j]; }); }
    static vec bit_andnot(vec a, vec b) { return map([&](size_t j) { return ~a.v[j] & b.v[j]; }); }
    static vec bit_not(vec a) { return map([&](size_t j) { return ~a.v[j]; }); }
    static vec add(vec a, vec b) { return map([&](size_t j) { return a.v[j] + b.v[j]; }); }
    static vec sub(vec a, vec b) { return map([&](size_t j) { return a.v[j] - b.v[j]; }); }
    template <int S>
    static vec shift_left(vec a) { return map([&](size_t j) { return a.v[j] << S; }); }
    template <int S>
    static vec shift_right(vec a) { return map([&](size_t j) { return a.v[j] >> S; }); }
    static vec lookup(const uint64_t *t, vec i) { return map([&](size_t j) { return t[i.v[j]]; }); }
    static vec popcount(vec a) { return map([&](size_t j) { return uint64_t(std::popcount(a.v[j])); }); }
    template <class P>
    static lane_mask lanes_where(P p) {
        lane_mask m = 0;
        for (size_t j = 0; j < N; ++j)
            if (p(j)) m |= lane_mask(1) << j;
        return m;
    }
    static lane_mask less_than(vec a, vec b) { return lanes_where([&](size_t j) { return a.v[j] < b.v[j]; }); }
    static lane_mask nonzero(vec a) { return lanes_where([&](size_t j) { return a.v[j] != 0; }); }
    static bool has(lane_mask m, size_t j) { return (m >> j) & 1; }
    static vec add_masked(vec v, lane_mask m, vec a) {
        return map([&](size_t j) { return has(m, j) ? v.v[j] + a.v[j] : v.v[j]; });
    }
    static vec sub_masked(vec v, lane_mask m, vec a) {
        return map([&](size_t j) { return has(m, j) ? v.v[j] - a.v[j] : v.v[j]; });
    }
    static vec select(lane_mask m, vec a, vec b) { return map([&](size_t j) { return has(m, j) ? a.v[j] : b.v[j]; }); }
};
