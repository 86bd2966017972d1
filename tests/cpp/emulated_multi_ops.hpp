// Multi-target vector operations on plain arrays, any lane count, with the
// edge behaviour of the build's operations type: the multi-target kernels
// run on any processor, and lane-count mistakes show with 1, 3 or 16 lanes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// N lanes of 64-bit words. Every operation applies its scalar rule lane by lane through each, so
// any N works.
template <size_t N>
struct EmulatedOps {
    struct vec {
        std::array<uint64_t, N> v;
    };
    using lane_mask = uint64_t;
    static constexpr size_t lanes = N;

    template <class F>
    static vec each(F f) {
        vec r;
        for (size_t l = 0; l < N; ++l) r.v[l] = f(l);
        return r;
    }
    template <class P>
    static lane_mask lanes_where(P p) {
        lane_mask m = 0;
        for (size_t l = 0; l < N; ++l) m |= lane_mask(p(l) ? 1 : 0) << l;
        return m;
    }
    static bool has(lane_mask m, size_t l) { return (m >> l) & 1; }

    static vec zero() { return set1(0); }
    static vec set1(uint64_t x) { return each([&](size_t) { return x; }); }
    static vec load(const uint64_t *p) { return each([&](size_t l) { return p[l]; }); }
    // All N words are copied, so p must have room for N of them.
    static void store(uint64_t *p, vec a) { std::memcpy(p, a.v.data(), sizeof(a.v)); }
    static vec bit_and(vec a, vec b) { return each([&](size_t l) { return a.v[l] & b.v[l]; }); }
    static vec bit_or(vec a, vec b) { return each([&](size_t l) { return a.v[l] | b.v[l]; }); }
    // The first operand is the one negated: the result is ~a & b.
    static vec bit_andnot(vec a, vec b) { return each([&](size_t l) { return ~a.v[l] & b.v[l]; }); }
    static vec add(vec a, vec b) { return each([&](size_t l) { return a.v[l] + b.v[l]; }); }
    static vec sub(vec a, vec b) { return each([&](size_t l) { return a.v[l] - b.v[l]; }); }

    // Jaro kernel.
    static vec min_u(vec a, vec b) { return each([&](size_t l) { return std::min(a.v[l], b.v[l]); }); }
    static vec max_u(vec a, vec b) { return each([&](size_t l) { return std::max(a.v[l], b.v[l]); }); }
    static vec shl_var(vec a, vec c) {
        // A count of 64 or more gives 0 in that lane, where a plain C++ shift by that much is
        // undefined.
        return each([&](size_t l) { return c.v[l] >= 64 ? 0 : a.v[l] << c.v[l]; });
    }
    static vec shr_var(vec a, vec c) {
        return each([&](size_t l) { return c.v[l] >= 64 ? 0 : a.v[l] >> c.v[l]; });
    }
    // Lane l reads table[index[l]], taking its indices from a 32-bit array; lookup below takes
    // them from the lane values instead.
    static vec gather(const uint64_t *table, const uint32_t *index) {
        return each([&](size_t l) { return table[index[l]]; });
    }
    static lane_mask nonzero(vec a) { return lanes_where([&](size_t l) { return a.v[l] != 0; }); }
    // Lanes in m get a | b, and the other lanes keep src.
    static vec mask_or(vec src, lane_mask m, vec a, vec b) {
        return each([&](size_t l) { return has(m, l) ? a.v[l] | b.v[l] : src.v[l]; });
    }

    // Levenshtein, OSA and Indel kernels.
    static vec bit_xor(vec a, vec b) { return each([&](size_t l) { return a.v[l] ^ b.v[l]; }); }
    static vec bit_not(vec a) { return each([&](size_t l) { return ~a.v[l]; }); }
    // S is fixed at compile time and shifts every lane by the same amount.
    template <int S>
    static vec shift_left(vec a) { return each([&](size_t l) { return a.v[l] << S; }); }
    template <int S>
    static vec shift_right(vec a) { return each([&](size_t l) { return a.v[l] >> S; }); }
    static vec lookup(const uint64_t *t, vec i) { return each([&](size_t l) { return t[i.v[l]]; }); }
    static vec popcount(vec a) {
        return each([&](size_t l) { return uint64_t(std::popcount(a.v[l])); });
    }
    // The comparison is unsigned, lane by lane.
    static lane_mask less_than(vec a, vec b) {
        return lanes_where([&](size_t l) { return a.v[l] < b.v[l]; });
    }
    // In the masked lanes the arithmetic wraps modulo 2^64, and the other lanes keep v.
    static vec add_masked(vec v, lane_mask m, vec a) {
        return each([&](size_t l) { return has(m, l) ? v.v[l] + a.v[l] : v.v[l]; });
    }
    static vec sub_masked(vec v, lane_mask m, vec a) {
        return each([&](size_t l) { return has(m, l) ? v.v[l] - a.v[l] : v.v[l]; });
    }
    static vec select(lane_mask m, vec a, vec b) {
        return each([&](size_t l) { return has(m, l) ? a.v[l] : b.v[l]; });
    }
};
