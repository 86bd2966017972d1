// Query-block kernels of the edit distances: up to 64 short byte queries,
// one per lane of 8, 16, 32 or 64 bits, against a run of byte targets.  Each
// target byte loads one row of the block's match-mask table, which holds the
// masks of every lane's query side by side, so one vector step advances
// every query of the block by that byte.
//
// Include the build's backend header first: it defines QV_MULTI_TARGET and
// the `QueryLaneOps` of the build's vector width.  The kernels are templates
// on the operations type, so a tier's copy never shares a symbol with a copy
// compiled for other instructions.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.hpp"
#include "metrics/bit_lane_ops.hpp"
#include "metrics/multi_target.hpp"

#ifndef QV_MULTI_TARGET
#error "include the backend header before metrics/query_block_kernels.hpp"
#endif

QV_NAMESPACE_BEGIN

namespace query_block {

// The operations these kernels use; a missing member is a compile error.
template <class Ops>
concept QueryLaneOperations =
    BitLaneOps<Ops, void> && requires(typename Ops::vec v) {
        { Ops::vector_bytes } -> std::convertible_to<size_t>;
        { Ops::equal(v, v) } -> std::same_as<typename Ops::vec>;
        { Ops::lanes_less(v, v) } -> std::same_as<typename Ops::vec>;
        { Ops::lanes_nonzero(v) } -> std::same_as<typename Ops::vec>;
        { Ops::add_where_bit(v, v, v) } -> std::same_as<typename Ops::vec>;
        { Ops::sub_where_bit(v, v, v) } -> std::same_as<typename Ops::vec>;
    };

namespace detail {

// Lane l of a row of lanes of type U, little-endian.
template <class U>
inline void put_lane(uint8_t *row, size_t lane, uint64_t value) {
    const U v = U(value);
    std::memcpy(row + lane * sizeof(U), &v, sizeof(U));
}

template <class U>
void fill_block(Block &b, size_t vector_bytes, const uint8_t *const *queries,
                const uint64_t *lengths, size_t used) {
    constexpr unsigned bits = 8 * sizeof(U);
    const size_t lanes = vector_bytes / sizeof(U);
    b.bits = bits;
    b.used = used;
    std::memset(b.masks, 0, kByteValues * vector_bytes);
    for (size_t l = 0; l < lanes; ++l) {
        const uint64_t m = l < used ? lengths[l] : 0;
        // An unused lane has no query positions; its `top` bit is bit 0 so
        // that no lane's counting bit is empty.
        put_lane<U>(b.low, l, m >= bits ? ~uint64_t(0) : (uint64_t(1) << m) - 1);
        put_lane<U>(b.top, l, m ? uint64_t(1) << (m - 1) : 1);
        put_lane<U>(b.one, l, 1);
        put_lane<U>(b.length, l, m);
        if (l >= used) continue;
        b.query[l] = queries[l];
        b.query_length[l] = m;
        for (size_t i = 0; i < m; ++i) {
            uint8_t *cell = b.masks + size_t(queries[l][i]) * vector_bytes + l * sizeof(U);
            U word;
            std::memcpy(&word, cell, sizeof(U));
            word = U(word | (U(1) << i));
            std::memcpy(cell, &word, sizeof(U));
        }
    }
}

}  // namespace detail

// Builds a block for a vector of `vector_bytes` bytes; every query length is
// 1 to `bits` and `used` at most vector_bytes x 8 / bits.
inline void build_block(Block &b, size_t vector_bytes, unsigned bits,
                        const uint8_t *const *queries, const uint64_t *lengths, size_t used) {
    switch (bits) {
    case 8: detail::fill_block<uint8_t>(b, vector_bytes, queries, lengths, used); return;
    case 16: detail::fill_block<uint16_t>(b, vector_bytes, queries, lengths, used); return;
    case 32: detail::fill_block<uint32_t>(b, vector_bytes, queries, lengths, used); return;
    default: detail::fill_block<uint64_t>(b, vector_bytes, queries, lengths, used); return;
    }
}

enum Metric : int32_t { kLevenshtein = 0, kOsa = 2, kIndel = 8 };

// The three recurrences per lane, on the lane's query bits 0 .. m - 1 (bits
// above m only ever receive carries and shifts from below and never reach
// back down, so the lane's bit m - 1, `top`, reads the exact last row):
//
// Levenshtein, Myers' recurrence in Hyyro's form, per target byte with
// match mask PM:
//   X = PM | VN;  D0 = (((X & VP) + VP) ^ VP) | X
//   HP = VN | ~(D0 | VP);  HN = D0 & VP;  score += HP[top] - HN[top]
//   HPs = (HP << 1) | 1;  VP = (HN << 1) | ~(D0 | HPs);  VN = D0 & HPs
// Optimal string alignment, Hyyro's transposition form: as above with
//   TR = ((PM & ~D0prev) << 1) & PMprev;  D0 = (((PM & VP) + VP) ^ VP) | PM | VN | TR
// Indel, Hyyro's bit-parallel LCS: u = V & PM;  V = (V + u) | (V & ~PM).
// Every step moves the zero above each run of ones of V that holds a match
// down to the run's lowest match; only a run ending at bit m - 1 pushes its
// zero out of the query, so the LCS grows by the carry out of bit m - 1,
// (u | (V & ~(V + u)))[top].
//
// The edit scores count modulo 2^bits (see `Block`).  Target t's counts go
// to tile + t x Ops::vector_bytes, one lane per query.
template <QueryLaneOperations Ops, class U, int32_t M>
QV_MULTI_TARGET void block_counts(const Block &b, const uint8_t *const *data,
                                  const uint64_t *lengths, size_t n, uint8_t *tile) {
    using vec = typename Ops::vec;
    constexpr size_t VB = Ops::vector_bytes;
    static_assert(VB == Ops::lanes * sizeof(U));
    const vec zero = Ops::zero();
    const vec low = Ops::load(b.low);
    const vec top = Ops::load(b.top);
    const vec one = Ops::load(b.one);
    const vec length = Ops::load(b.length);
    for (size_t t = 0; t < n; ++t) {
        const uint8_t *s = data[t];
        const uint64_t lt = lengths[t];
        vec counter;
        if constexpr (M == kIndel) {
            vec v = low, lcs = zero;
            for (uint64_t k = 0; k < lt; ++k) {
                const vec pm = Ops::load(b.masks + size_t(s[k]) * VB);
                const vec u = Ops::bit_and(v, pm);
                const vec sum = Ops::add(v, u);
                const vec carry = Ops::bit_or(u, Ops::bit_andnot(sum, v));
                v = Ops::bit_or(sum, Ops::bit_andnot(pm, v));
                lcs = Ops::add_where_bit(lcs, carry, top);
            }
            counter = lcs;
        } else {
            vec vp = low, vn = zero, score = length;
            [[maybe_unused]] vec d0_prev = zero, pm_prev = zero;
            for (uint64_t k = 0; k < lt; ++k) {
                const vec pm = Ops::load(b.masks + size_t(s[k]) * VB);
                vec d0;
                if constexpr (M == kOsa) {
                    const vec fresh = Ops::bit_andnot(d0_prev, pm);
                    const vec tr = Ops::bit_and(Ops::add(fresh, fresh), pm_prev);
                    const vec sum = Ops::add(Ops::bit_and(pm, vp), vp);
                    d0 = Ops::bit_or(Ops::bit_or(Ops::bit_xor(sum, vp), pm), Ops::bit_or(vn, tr));
                    d0_prev = d0;
                    pm_prev = pm;
                } else {
                    const vec x = Ops::bit_or(pm, vn);
                    d0 = Ops::bit_or(Ops::bit_xor(Ops::add(Ops::bit_and(x, vp), vp), vp), x);
                }
                const vec hp = Ops::bit_or(vn, Ops::bit_not(Ops::bit_or(d0, vp)));
                const vec hn = Ops::bit_and(d0, vp);
                score = Ops::add_where_bit(score, hp, top);
                score = Ops::sub_where_bit(score, hn, top);
                const vec hps = Ops::bit_or(Ops::add(hp, hp), one);
                const vec hns = Ops::add(hn, hn);
                vp = Ops::bit_or(hns, Ops::bit_not(Ops::bit_or(d0, hps)));
                vn = Ops::bit_and(d0, hps);
            }
            counter = score;
        }
        Ops::store(tile + t * VB, counter);
    }
}

// block_counts for the block's lane width and the metric.
template <template <unsigned> class LaneOps>
QV_MULTI_TARGET void run_block(int32_t metric, const Block &b, const uint8_t *const *data,
                               const uint64_t *lengths, size_t n, uint8_t *tile) {
    auto width = [&]<unsigned Bits, class U>() QV_MULTI_TARGET {
        switch (metric) {
        case kLevenshtein:
            block_counts<LaneOps<Bits>, U, kLevenshtein>(b, data, lengths, n, tile);
            return;
        case kOsa:
            block_counts<LaneOps<Bits>, U, kOsa>(b, data, lengths, n, tile);
            return;
        default:
            block_counts<LaneOps<Bits>, U, kIndel>(b, data, lengths, n, tile);
            return;
        }
    };
    switch (b.bits) {
    case 8: width.template operator()<8, uint8_t>(); return;
    case 16: width.template operator()<16, uint16_t>(); return;
    case 32: width.template operator()<32, uint32_t>(); return;
    default: width.template operator()<64, uint64_t>(); return;
    }
}

// Jaro on a block: every lane runs the target-driven scan of
// jaro_score_short, each target position j taking the lowest unmatched
// query position of its window [j - w, j + w] that holds the same byte, w =
// jaro_window(m, n) per lane.  The window is high & ~low with
//   high = the bits below min(m, j + w + 1): (high << 1 | 1) & query bits
//   low  = the bits below max(0, j - w):     low << 1 | [j >= w]
// per step.  A second pass pairs the k-th matched target position with the
// k-th matched query position (the lowest flag left) and counts the pairs
// whose bytes differ.  Target t's match count goes to tile + 2t x VB, its
// mismatch count to tile + (2t + 1) x VB; the closing formula is the
// caller's.
template <QueryLaneOperations Ops, class U>
QV_MULTI_TARGET void block_jaro_counts(const Block &b, const uint8_t *const *data,
                                       const uint64_t *lengths, size_t n, uint8_t *tile) {
    using vec = typename Ops::vec;
    constexpr size_t VB = Ops::vector_bytes;
    constexpr size_t L = Ops::lanes;
    constexpr unsigned bits = 8 * sizeof(U);
    const vec zero = Ops::zero();
    const vec query_bits = Ops::load(b.low);
    const vec one = Ops::load(b.one);
    alignas(64) U window[L], first_high[L];
    alignas(64) uint8_t found[kMaxTargetLength * VB];
    for (size_t t = 0; t < n; ++t) {
        const uint8_t *s = data[t];
        const uint64_t lt = lengths[t] < kMaxTargetLength ? lengths[t] : kMaxTargetLength;
        for (size_t l = 0; l < L; ++l) {
            const uint64_t lq = l < b.used ? b.query_length[l] : 0;
            const uint64_t longer = lq > lt ? lq : lt;
            const uint64_t w = longer >= 2 ? longer / 2 - 1 : 0;
            const uint64_t h = lq < w + 1 ? lq : w + 1;
            window[l] = U(w);
            first_high[l] = U(h >= bits ? ~uint64_t(0) : (uint64_t(1) << h) - 1);
        }
        const vec w = Ops::load(window);
        vec high = Ops::load(first_high), low = zero, j = zero;
        vec matched = zero, m = zero;
        for (uint64_t k = 0; k < lt; ++k) {
            const vec pm = Ops::load(b.masks + size_t(s[k]) * VB);
            const vec candidates =
                Ops::bit_andnot(matched, Ops::bit_and(pm, Ops::bit_andnot(low, high)));
            const vec lowest = Ops::bit_and(candidates, Ops::sub(zero, candidates));
            matched = Ops::bit_or(matched, lowest);
            Ops::store(found + k * VB, lowest);
            m = Ops::sub(m, Ops::lanes_nonzero(lowest));
            low = Ops::bit_or(Ops::add(low, low), Ops::bit_andnot(Ops::lanes_less(j, w), one));
            high = Ops::bit_and(Ops::bit_or(Ops::add(high, high), one), query_bits);
            j = Ops::add(j, one);
        }
        vec left = matched, mismatches = zero;
        for (uint64_t k = 0; k < lt; ++k) {
            const vec here = Ops::lanes_nonzero(Ops::load(found + k * VB));
            const vec pm = Ops::load(b.masks + size_t(s[k]) * VB);
            const vec next = Ops::bit_and(Ops::bit_and(left, Ops::sub(zero, left)), here);
            // here and the paired query byte differs from s[k].
            mismatches = Ops::sub(
                mismatches, Ops::bit_andnot(Ops::lanes_nonzero(Ops::bit_and(pm, next)), here));
            left = Ops::bit_xor(left, next);
        }
        Ops::store(tile + 2 * t * VB, m);
        Ops::store(tile + (2 * t + 1) * VB, mismatches);
    }
}

template <template <unsigned> class LaneOps>
QV_MULTI_TARGET void run_jaro_block(const Block &b, const uint8_t *const *data,
                                    const uint64_t *lengths, size_t n, uint8_t *tile) {
    switch (b.bits) {
    case 8: block_jaro_counts<LaneOps<8>, uint8_t>(b, data, lengths, n, tile); return;
    case 16: block_jaro_counts<LaneOps<16>, uint16_t>(b, data, lengths, n, tile); return;
    case 32: block_jaro_counts<LaneOps<32>, uint32_t>(b, data, lengths, n, tile); return;
    default: block_jaro_counts<LaneOps<64>, uint64_t>(b, data, lengths, n, tile); return;
    }
}

}  // namespace query_block

QV_NAMESPACE_END
