// Multi-target Jaro: one byte query (at most 256 bytes) against many byte
// targets (each at most 256 bytes), one target per 64-bit lane of the build's
// vector operations.
//
// Every lane runs the target-driven scan of jaro_score_short: for target
// positions j = 0, 1, ... the lowest unmatched query position inside the
// window [j - w, j + w] holding the same byte is matched.  Query positions
// live in QW words per lane (bit i of word r is position 64r + i), target
// positions in TW words.  The transposition count and the closing formula run
// per lane in scalar code, with the formula of the single-pair kernels, so
// every lane's value equals jaro_score of its pair bit for bit.
//
// Include the build's backend header first: it defines QV_MULTI_TARGET, the
// attribute that lets these templates use the vector operations.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/config.hpp"
#include "metrics/jaro.hpp"

#ifndef QV_MULTI_TARGET
#error "include the backend header before metrics/jaro_multi.hpp"
#endif

QV_NAMESPACE_BEGIN

inline constexpr size_t kJaroMultiMaxLength = 256;
inline constexpr size_t kJaroMultiMaxWords = kJaroMultiMaxLength / 64;
// One row per query word: 256 byte values and the entry of an ended lane,
// which stays 0.
inline constexpr size_t kJaroMaskRow = 257;
inline constexpr uint32_t kJaroEndedSymbol = 256;
// Whole 64-byte lines.
inline constexpr size_t kJaroMaskWords = (kJaroMultiMaxWords * kJaroMaskRow + 7) / 8 * 8;

// One block of up to Ops::lanes targets.  `masks` holds QW rows of
// kJaroMaskRow words; lanes at and above `used` have length 0 and are not
// written.
template <class Ops, size_t QW, size_t TW>
QV_MULTI_TARGET void jaro_multi_block(const uint64_t *masks, const uint8_t *query, size_t lq,
                                      const uint8_t *const *data, const uint64_t *lengths,
                                      size_t used, double *out) {
    using V = typename Ops::vec;
    using M = typename Ops::lane_mask;
    constexpr size_t L = Ops::lanes;

    alignas(64) uint64_t window_a[L];
    size_t longest = 0;
    for (size_t l = 0; l < L; ++l) {
        window_a[l] = jaro_window(lq, lengths[l]);
        longest = std::max<size_t>(longest, lengths[l]);
    }

    // Symbol indexes, position-major, so each step reads one contiguous row.
    alignas(64) uint32_t symbols[64 * TW * L];
    for (size_t l = 0; l < L; ++l) {
        const size_t n = lengths[l];
        for (size_t j = 0; j < n; ++j) symbols[j * L + l] = data[l][j];
        for (size_t j = n; j < longest; ++j) symbols[j * L + l] = kJaroEndedSymbol;
    }

    const V ones = Ops::set1(~uint64_t(0));
    const V v64 = Ops::set1(64);
    const V vlq = Ops::set1(lq);
    const V vw = Ops::load(window_a);
    const V vw1 = Ops::add(vw, Ops::set1(1));
    const V vzero = Ops::zero();

    V matched_q[QW];
    for (size_t r = 0; r < QW; ++r) matched_q[r] = vzero;
    alignas(64) uint64_t matched_t[TW][L];

    for (size_t tw = 0; tw < TW; ++tw) {
        V mt = vzero;
        const size_t end = std::min(longest, 64 * tw + 64);
        for (size_t j = 64 * tw; j < end; ++j) {
            const V vj = Ops::set1(j);
            const V lower = Ops::sub(Ops::max_u(vj, vw), vw);  // j - w, or 0
            const V upper = Ops::min_u(vlq, Ops::add(vj, vw1));
            M taken = 0;
            for (size_t r = 0; r < QW; ++r) {
                // The window's bits in word r, clipped to 0..64; shifts by 64
                // give 0, so an empty clip gives no bits.
                const V base = Ops::set1(64 * r);
                const V lo = Ops::min_u(Ops::sub(Ops::max_u(lower, base), base), v64);
                const V hi = Ops::min_u(Ops::sub(Ops::max_u(upper, base), base), v64);
                const V window =
                    Ops::bit_and(Ops::shl_var(ones, lo), Ops::shr_var(ones, Ops::sub(v64, hi)));
                const V found = Ops::gather(masks + r * kJaroMaskRow, symbols + j * L);
                const V candidates = Ops::bit_andnot(matched_q[r], Ops::bit_and(found, window));
                const M has = Ops::nonzero(candidates);
                // A lower word's candidate wins: only lanes not yet served take
                // their lowest candidate here.
                const M wins = M(has & ~taken);
                const V lowest = Ops::bit_and(candidates, Ops::sub(vzero, candidates));
                matched_q[r] = Ops::mask_or(matched_q[r], wins, matched_q[r], lowest);
                taken = M(taken | has);
            }
            mt = Ops::mask_or(mt, taken, mt, Ops::set1(uint64_t(1) << (j - 64 * tw)));
        }
        Ops::store(matched_t[tw], mt);
    }

    alignas(64) uint64_t matched_q_a[QW][L];
    for (size_t r = 0; r < QW; ++r) Ops::store(matched_q_a[r], matched_q[r]);

    for (size_t l = 0; l < used; ++l) {
        const uint64_t lt = lengths[l];
        if (lq == 0 && lt == 0) { out[l] = 1.0; continue; }
        if (lq == 0 || lt == 0) { out[l] = 0.0; continue; }
        uint64_t m = 0;
        for (size_t r = 0; r < QW; ++r) m += uint64_t(std::popcount(matched_q_a[r][l]));
        if (m == 0) { out[l] = 0.0; continue; }
        // Pair the k-th matched query position with the k-th matched target
        // position; each side holds exactly m bits.
        const uint8_t *t = data[l];
        uint64_t mismatches = 0;
        size_t rq = 0, rt = 0;
        uint64_t bq = matched_q_a[0][l], bt = matched_t[0][l];
        for (uint64_t k = 0; k < m; ++k) {
            while (bq == 0) bq = matched_q_a[++rq][l];
            while (bt == 0) bt = matched_t[++rt][l];
            const size_t i = 64 * rq + size_t(std::countr_zero(bq));
            const size_t j = 64 * rt + size_t(std::countr_zero(bt));
            mismatches += query[i] != t[j];
            bq &= bq - 1;
            bt &= bt - 1;
        }
        out[l] = jaro_from_counts(m, mismatches / 2, lq, lt);
    }
}

namespace detail {

using JaroBlockFn = void (*)(const uint64_t *, const uint8_t *, size_t, const uint8_t *const *,
                             const uint64_t *, size_t, double *);

// Instances for query words 2 to 4 and target words 1 to 4, at
// 4 x (QW - 2) + (TW - 1).
template <class Ops, size_t... I>
constexpr std::array<JaroBlockFn, sizeof...(I)> jaro_block_table(std::index_sequence<I...>) {
    return {&jaro_multi_block<Ops, 2 + I / 4, 1 + I % 4>...};
}

}  // namespace detail

// Copies targets b .. b + k - 1 into lanes 0 .. k - 1 and clears the others.
template <size_t L>
inline void gather_target_block(size_t b, size_t k, const uint8_t *const *data,
                                const uint64_t *lengths, const uint8_t *(&block_data)[L],
                                uint64_t (&block_lengths)[L]) {
    for (size_t l = 0; l < L; ++l) {
        block_data[l] = l < k ? data[b + l] : nullptr;
        block_lengths[l] = l < k ? lengths[b + l] : 0;
    }
}

// out[i] = Jaro similarity of (query, target i).  Callers guarantee lq <= 256,
// every length <= longest <= 256.  The word counts follow the whole call's
// longest target, so one call runs one instance for every block.
template <class Ops>
QV_MULTI_TARGET void jaro_multi(const uint8_t *query, size_t lq, const uint8_t *const *data,
                                const uint64_t *lengths, size_t n, size_t longest, double *out) {
    constexpr size_t L = Ops::lanes;
    if (n == 0) return;
    size_t qw = 1, tw = 1;
    if (lq > 64 || longest > 64) {
        qw = std::max<size_t>(2, (lq + 63) / 64);
        tw = std::max<size_t>(1, (longest + 63) / 64);
    }
    alignas(64) uint64_t masks[kJaroMaskWords];
    std::memset(masks, 0, qw * kJaroMaskRow * sizeof(uint64_t));
    for (size_t i = 0; i < lq; ++i)
        masks[(i / 64) * kJaroMaskRow + query[i]] |= uint64_t(1) << (i % 64);

    static constexpr auto table =
        detail::jaro_block_table<Ops>(std::make_index_sequence<3 * kJaroMultiMaxWords>{});
    const detail::JaroBlockFn block =
        qw == 1 ? &jaro_multi_block<Ops, 1, 1> : table[4 * (qw - 2) + (tw - 1)];

    const uint8_t *block_data[L];
    uint64_t block_lengths[L];
    for (size_t b = 0; b < n; b += L) {
        const size_t k = std::min(L, n - b);
        gather_target_block(b, k, data, lengths, block_data, block_lengths);
        block(masks, query, lq, block_data, block_lengths, k, out + b);
    }
}

QV_NAMESPACE_END
