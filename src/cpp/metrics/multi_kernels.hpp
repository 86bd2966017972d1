// Multi-target byte kernels: one byte query against many byte targets, one
// target per 64-bit lane of the build's vector operations (Levenshtein, OSA,
// Indel).  Templates on the operations type; a tier's entry file includes
// this header inside its target region and instantiates them there.
//
// Every header included here must already have been included before that
// region (see the entry files), so no inline function of a standard header
// is ever compiled with the wide instructions.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace levenshtein_simd {

// The members every multi-target operations type provides.
template <class Ops>
concept MultiTargetOps = requires(typename Ops::Vec v, typename Ops::Mask m, const uint64_t *cp,
                                  uint64_t *p, uint64_t x) {
    { Ops::lanes } -> std::convertible_to<size_t>;
    { Ops::zero() } -> std::same_as<typename Ops::Vec>;
    { Ops::broadcast(x) } -> std::same_as<typename Ops::Vec>;
    { Ops::load(cp) } -> std::same_as<typename Ops::Vec>;
    Ops::store(p, v);
    { Ops::bit_and(v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::bit_or(v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::bit_xor(v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::bit_andnot(v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::bit_not(v) } -> std::same_as<typename Ops::Vec>;
    { Ops::add(v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::sub(v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::template shift_left<1>(v) } -> std::same_as<typename Ops::Vec>;
    { Ops::template shift_right<63>(v) } -> std::same_as<typename Ops::Vec>;
    { Ops::gather(cp, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::popcount(v) } -> std::same_as<typename Ops::Vec>;
    { Ops::less_than(v, v) } -> std::same_as<typename Ops::Mask>;
    { Ops::test(v, v) } -> std::same_as<typename Ops::Mask>;
    { Ops::add_masked(v, m, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::sub_masked(v, m, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::select(m, v, v) } -> std::same_as<typename Ops::Vec>;
    { Ops::mask_none() } -> std::same_as<typename Ops::Mask>;
    { Ops::mask_and(m, m) } -> std::same_as<typename Ops::Mask>;
    { Ops::mask_or(m, m) } -> std::same_as<typename Ops::Mask>;
    { Ops::mask_andnot(m, m) } -> std::same_as<typename Ops::Mask>;
    { Ops::mask_empty(m) } -> std::convertible_to<bool>;
};

namespace detail {

inline constexpr size_t kWordBits = 64;
inline constexpr size_t kByteValues = 256;
// Target bytes are fed to the lanes one 64-bit chunk at a time.
inline constexpr size_t kChunkBytes = sizeof(uint64_t);

// One group of up to `lanes` consecutive targets.  Spare lanes get length 0:
// they are never active and never written.
template <class Ops>
struct Group {
    static constexpr size_t L = Ops::lanes;
    const uint8_t *data[L];
    alignas(64) uint64_t length[L];
    size_t size = 0;   // targets in the group
    size_t steps = 0;  // longest target

    Group(const uint8_t *const *target_data, const uint64_t *target_lengths, size_t first,
          size_t count) {
        size = count - first < L ? count - first : L;
        for (size_t j = 0; j < L; ++j) {
            data[j] = j < size ? target_data[first + j] : nullptr;
            length[j] = j < size ? target_lengths[first + j] : 0;
            if (length[j] > steps) steps = length[j];
        }
    }

    // Bytes pos .. pos + 7 of every lane, byte pos in the low byte; bytes past
    // a target's end read as 0 (and are never scored).  Never reads past a
    // target's last byte.
    typename Ops::Vec chunk(size_t pos) const {
        alignas(64) uint64_t words[L];
        for (size_t j = 0; j < L; ++j) {
            uint64_t w = 0;
            if (pos < length[j]) {
                const uint8_t *p = data[j] + pos;
                if (length[j] - pos >= kChunkBytes) {
                    std::memcpy(&w, p, kChunkBytes);
                } else {
                    for (size_t b = 0, n = size_t(length[j] - pos); b < n; ++b)
                        w |= uint64_t(p[b]) << (8 * b);
                }
            }
            words[j] = w;
        }
        return Ops::load(words);
    }
};

// Per-lane cutoff bookkeeping.  bound = cutoff + length - 1 - i at step i:
// the remaining bytes can lower the distance by at most one each, so a lane
// whose score passes its bound can never come back to its cutoff.
template <class Ops>
struct Cutoffs {
    using Vec = typename Ops::Vec;
    using Mask = typename Ops::Mask;
    static constexpr bool can_end_early = true;
    Vec cutoff, bound;
    Mask done = Ops::mask_none();

    Cutoffs(const int64_t *cutoffs, size_t first, const Group<Ops> &g) {
        alignas(64) uint64_t c[Ops::lanes], b[Ops::lanes];
        for (size_t j = 0; j < Ops::lanes; ++j) {
            c[j] = j < g.size ? uint64_t(cutoffs[first + j]) : 0;
            b[j] = g.length[j] ? c[j] + g.length[j] - 1 : c[j];
        }
        cutoff = Ops::load(c);
        bound = Ops::load(b);
    }

    // Lanes whose score still counts: active and not yet done.
    Mask live(Mask active) const { return Ops::mask_andnot(active, done); }

    // Marks the live lanes whose score passed their bound, then moves every
    // bound one byte on.  An empty target is never live, so never done.
    void step(Mask live, Vec score, Vec one) {
        done = Ops::mask_or(done, Ops::mask_and(live, Ops::less_than(bound, score)));
        bound = Ops::sub(bound, one);
    }

    Vec result(Vec score, Vec one) const { return Ops::select(done, Ops::add(cutoff, one), score); }
};

template <class Ops>
struct NoCutoffs {
    using Vec = typename Ops::Vec;
    using Mask = typename Ops::Mask;
    static constexpr bool can_end_early = false;
    NoCutoffs(const int64_t *, size_t, const Group<Ops> &) {}
    Mask live(Mask active) const { return active; }
    void step(Mask, Vec, Vec) {}
    Vec result(Vec score, Vec) const { return score; }
};

template <class Ops>
void write_group(int64_t *out, size_t first, const Group<Ops> &g, typename Ops::Vec v) {
    alignas(64) uint64_t r[Ops::lanes];
    Ops::store(r, v);
    for (size_t j = 0; j < g.size; ++j)
        out[first + j] = int64_t(r[j]);
}

// Initial VP of the last (or only) word: its r low bits, all 64 when r = 64.
// (Every function of this header is a template on Ops, so a tier's copy,
// compiled for its instructions, never shares a symbol with another's.)
template <class Ops>
inline uint64_t low_bits(uint64_t r) {
    return r == kWordBits ? ~uint64_t(0) : (uint64_t(1) << (r % kWordBits)) - 1;
}

// Runs `step(i, byte_index_vector)` for i = 0 .. steps - 1 over a group,
// feeding each lane its target byte i (0 past its end); stops early when
// `step` returns false.
template <class Ops, class Step>
void scan_group(const Group<Ops> &g, Step &&step) {
    const typename Ops::Vec byte_mask = Ops::broadcast(0xff);
    for (size_t pos = 0; pos < g.steps; pos += kChunkBytes) {
        typename Ops::Vec bytes = g.chunk(pos);
        const size_t end = g.steps - pos < kChunkBytes ? g.steps : pos + kChunkBytes;
        for (size_t i = pos; i < end; ++i) {
            if (!step(i, Ops::bit_and(bytes, byte_mask))) return;
            bytes = Ops::template shift_right<8>(bytes);
        }
    }
}

// Myers / Hyyro over W words per lane.  Per target byte, with the W words
// read as one (64 W)-bit value:
//   X  = PM | VN;  D0 = (((X & VP) + VP) ^ VP) | X
//   HP = VN | ~(D0 | VP);  HN = D0 & VP;  score += HP[top] - HN[top]
//   HP <<= 1 (1 enters), HN <<= 1 (0 enters)
//   VP = HN | ~(D0 | HP);  VN = D0 & HP
template <class Ops, size_t W, template <class> class Cut>
void levenshtein_words(const uint64_t *masks, size_t query_length,
                       const uint8_t *const *target_data, const uint64_t *target_lengths,
                       size_t count, const int64_t *cutoffs, int64_t *out) {
    using Vec = typename Ops::Vec;
    using Mask = typename Ops::Mask;
    // Positions in the last word; query_length 0 gives r = 0, VP = 0 and a
    // top bit of 1 << 63, so every target scores its length.
    const size_t r = query_length - kWordBits * (W - 1);
    const Vec one = Ops::broadcast(1);
    const Vec top = Ops::broadcast(uint64_t(1) << ((r - 1) % kWordBits));
    const Vec vp_last = Ops::broadcast(low_bits<Ops>(r));
    const Vec ones = Ops::bit_not(Ops::zero());

    for (size_t first = 0; first < count; first += Ops::lanes) {
        const Group<Ops> g(target_data, target_lengths, first, count);
        const Vec lengths = Ops::load(g.length);
        Vec vp[W], vn[W];
        for (size_t w = 0; w < W; ++w) {
            vp[w] = w + 1 == W ? vp_last : ones;
            vn[w] = Ops::zero();
        }
        Vec score = Ops::broadcast(query_length);
        Cut<Ops> cut(cutoffs, first, g);

        scan_group(g, [&](size_t i, Vec index) {
            const Mask active = Ops::less_than(Ops::broadcast(i), lengths);
            const Mask live = cut.live(active);
            // Every lane is done or past its end: nothing can change a result.
            if (Cut<Ops>::can_end_early && Ops::mask_empty(live)) return false;

            Vec carry = Ops::zero();            // of the (64 W)-bit addition
            Vec hp_in = one, hn_in = Ops::zero();  // bits shifted into word w
            Vec hp = Ops::zero(), hn = Ops::zero();
            for (size_t w = 0; w < W; ++w) {
                const Vec pm = Ops::gather(masks + w * kByteValues, index);
                const Vec x = Ops::bit_or(pm, vn[w]);
                const Vec xv = Ops::bit_and(x, vp[w]);
                Vec sum = Ops::add(xv, vp[w]);
                if constexpr (W > 1) {
                    // Carry out of xv + vp: the majority of the top bits.
                    const Vec c1 = Ops::bit_or(Ops::bit_and(xv, vp[w]),
                                               Ops::bit_andnot(Ops::bit_or(xv, vp[w]), sum));
                    const Vec with_carry = Ops::add(sum, carry);
                    // Adding the carry wraps only an all-ones sum.
                    const Vec c2 = Ops::bit_andnot(sum, with_carry);
                    carry = Ops::template shift_right<63>(Ops::bit_or(c1, c2));
                    sum = with_carry;
                }
                const Vec d0 = Ops::bit_or(Ops::bit_xor(sum, vp[w]), x);
                hp = Ops::bit_or(vn[w], Ops::bit_not(Ops::bit_or(d0, vp[w])));
                hn = Ops::bit_and(d0, vp[w]);
                const Vec hps = Ops::bit_or(Ops::template shift_left<1>(hp), hp_in);
                const Vec hns = Ops::bit_or(Ops::template shift_left<1>(hn), hn_in);
                if constexpr (W > 1) {
                    hp_in = Ops::template shift_right<63>(hp);
                    hn_in = Ops::template shift_right<63>(hn);
                }
                vp[w] = Ops::bit_or(hns, Ops::bit_not(Ops::bit_or(d0, hps)));
                vn[w] = Ops::bit_and(d0, hps);
            }
            // hp and hn are the unshifted vectors of the last word.
            score = Ops::add_masked(score, Ops::mask_and(live, Ops::test(hp, top)), one);
            score = Ops::sub_masked(score, Ops::mask_and(live, Ops::test(hn, top)), one);
            cut.step(live, score, one);
            return true;
        });
        write_group(out, first, g, cut.result(score, one));
    }
}

// Hyyro's optimal-string-alignment recurrence, one word per lane:
//   TR = ((PM & ~D0prev) << 1) & PMprev
//   D0 = (((PM & VP) + VP) ^ VP) | PM | VN | TR
//   HP = VN | ~(D0 | VP);  HN = D0 & VP;  score += HP[top] - HN[top]
//   HPs = (HP << 1) | 1;  VP = (HN << 1) | ~(D0 | HPs);  VN = D0 & HPs
template <class Ops, template <class> class Cut>
void osa_word(const uint64_t *masks, size_t query_length, const uint8_t *const *target_data,
              const uint64_t *target_lengths, size_t count, const int64_t *cutoffs,
              int64_t *out) {
    using Vec = typename Ops::Vec;
    using Mask = typename Ops::Mask;
    const Vec one = Ops::broadcast(1);
    const Vec top = Ops::broadcast(uint64_t(1) << ((query_length - 1) % kWordBits));
    const Vec vp0 = Ops::broadcast(low_bits<Ops>(query_length));

    for (size_t first = 0; first < count; first += Ops::lanes) {
        const Group<Ops> g(target_data, target_lengths, first, count);
        const Vec lengths = Ops::load(g.length);
        Vec vp = vp0, vn = Ops::zero(), d0_prev = Ops::zero(), pm_prev = Ops::zero();
        Vec score = Ops::broadcast(query_length);
        Cut<Ops> cut(cutoffs, first, g);

        scan_group(g, [&](size_t i, Vec index) {
            const Mask active = Ops::less_than(Ops::broadcast(i), lengths);
            const Mask live = cut.live(active);
            if (Cut<Ops>::can_end_early && Ops::mask_empty(live)) return false;

            const Vec pm = Ops::gather(masks, index);
            const Vec tr = Ops::bit_and(
                Ops::template shift_left<1>(Ops::bit_andnot(pm, d0_prev)), pm_prev);
            const Vec sum = Ops::add(Ops::bit_and(pm, vp), vp);
            const Vec d0 = Ops::bit_or(Ops::bit_or(Ops::bit_xor(sum, vp), pm),
                                       Ops::bit_or(vn, tr));
            const Vec hp = Ops::bit_or(vn, Ops::bit_not(Ops::bit_or(d0, vp)));
            const Vec hn = Ops::bit_and(d0, vp);
            score = Ops::add_masked(score, Ops::mask_and(live, Ops::test(hp, top)), one);
            score = Ops::sub_masked(score, Ops::mask_and(live, Ops::test(hn, top)), one);
            const Vec hps = Ops::bit_or(Ops::template shift_left<1>(hp), one);
            vp = Ops::bit_or(Ops::template shift_left<1>(hn), Ops::bit_not(Ops::bit_or(d0, hps)));
            vn = Ops::bit_and(d0, hps);
            d0_prev = d0;
            pm_prev = pm;
            cut.step(live, score, one);
            return true;
        });
        write_group(out, first, g, cut.result(score, one));
    }
}

// Bit i of masks[c] is set when query byte i is c; positions past 64 fold
// onto bit i mod 64 (exact only for queries of at most 64 bytes).
template <class Ops>
inline void build_word_masks(uint64_t (&masks)[kByteValues], const uint8_t *query,
                             size_t query_length) {
    for (size_t c = 0; c < kByteValues; ++c) masks[c] = 0;
    for (size_t i = 0; i < query_length; ++i)
        masks[query[i]] |= uint64_t(1) << (i % kWordBits);
}

}  // namespace detail

// Levenshtein distance from a query of 0 to 256 bytes to each target, eight
// (Ops::lanes) targets per step.  With cutoffs, out[j] is cutoffs[j] + 1 for
// a non-empty target whose distance exceeds cutoffs[j]; an empty target
// always gives query_length.  A query over 256 bytes gives wrong distances
// but never reads or writes out of bounds.
template <MultiTargetOps Ops>
void levenshtein_multi(const uint8_t *query, uint64_t query_length,
                       const uint8_t *const *target_data, const uint64_t *target_lengths,
                       uint64_t count, const int64_t *cutoffs, int64_t *out) {
    using namespace detail;
    if (count == 0) return;
    if (query_length <= kWordBits) {
        uint64_t masks[kByteValues];
        build_word_masks<Ops>(masks, query, query_length);
        if (cutoffs)
            levenshtein_words<Ops, 1, Cutoffs>(masks, query_length, target_data, target_lengths,
                                            count, cutoffs, out);
        else
            levenshtein_words<Ops, 1, NoCutoffs>(masks, query_length, target_data, target_lengths,
                                             count, nullptr, out);
        return;
    }
    // Word-major: entry w * 256 + c holds the bits of query positions
    // 64 w .. 64 w + 63 whose byte is c.  Queries past 256 bytes fold onto
    // the fourth word.
    constexpr size_t kMaxWords = 4;
    const size_t words = query_length > kMaxWords * kWordBits
                             ? kMaxWords
                             : size_t((query_length + kWordBits - 1) / kWordBits);
    std::unique_ptr<uint64_t[]> masks(new uint64_t[words * kByteValues]());
    for (size_t i = 0; i < query_length; ++i) {
        const size_t w = i / kWordBits < words ? i / kWordBits : words - 1;
        masks[w * kByteValues + query[i]] |= uint64_t(1) << (i % kWordBits);
    }
    const size_t length = query_length > kMaxWords * kWordBits ? kMaxWords * kWordBits
                                                                  : size_t(query_length);
    auto run = [&]<size_t W>() {
        if (cutoffs)
            levenshtein_words<Ops, W, Cutoffs>(masks.get(), length, target_data, target_lengths,
                                            count, cutoffs, out);
        else
            levenshtein_words<Ops, W, NoCutoffs>(masks.get(), length, target_data, target_lengths,
                                             count, nullptr, out);
    };
    switch (words) {
        case 2: run.template operator()<2>(); break;
        case 3: run.template operator()<3>(); break;
        default: run.template operator()<4>(); break;
    }
}

// Restricted Damerau-Levenshtein (optimal string alignment) distance from a
// query of 0 to 64 bytes to each target, with the cutoff rule of
// levenshtein_multi.  A longer query folds onto 64 bits: wrong distances,
// never an out-of-bounds access.
template <MultiTargetOps Ops>
void osa_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
               const uint64_t *target_lengths, uint64_t count, const int64_t *cutoffs,
               int64_t *out) {
    using namespace detail;
    if (count == 0) return;
    uint64_t masks[kByteValues];
    build_word_masks<Ops>(masks, query, query_length);
    if (cutoffs)
        osa_word<Ops, Cutoffs>(masks, query_length, target_data, target_lengths, count, cutoffs,
                            out);
    else
        osa_word<Ops, NoCutoffs>(masks, query_length, target_data, target_lengths, count, nullptr,
                             out);
}

// Indel distance (insertions and deletions only) from a query of 0 to 64
// bytes to each target, by Hyyro's bit-parallel LCS:
//   u = V & PM;  V = V0 & ((V + u) | (V - u))
// where V0 holds the query's bits; then LCS = m - popcount(V) and the
// distance is n - m + 2 popcount(V).  A longer query folds onto 64 bits.
template <MultiTargetOps Ops>
void indel_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
                 const uint64_t *target_lengths, uint64_t count, int64_t *out) {
    using namespace detail;
    using Vec = typename Ops::Vec;
    if (count == 0) return;
    uint64_t masks[kByteValues];
    build_word_masks<Ops>(masks, query, query_length);
    const Vec v0 = Ops::broadcast(low_bits<Ops>(query_length));
    const Vec m = Ops::broadcast(query_length);
    for (size_t first = 0; first < count; first += Ops::lanes) {
        const Group<Ops> g(target_data, target_lengths, first, count);
        const Vec lengths = Ops::load(g.length);
        Vec v = v0;
        scan_group(g, [&](size_t i, Vec index) {
            const Vec pm = Ops::gather(masks, index);
            const Vec u = Ops::bit_and(v, pm);
            const Vec next = Ops::bit_and(v0, Ops::bit_or(Ops::add(v, u), Ops::sub(v, u)));
            v = Ops::select(Ops::less_than(Ops::broadcast(i), lengths), next, v);
            return true;
        });
        const Vec pc = Ops::popcount(v);
        write_group(out, first, g, Ops::add(Ops::sub(lengths, m), Ops::add(pc, pc)));
    }
}

}  // namespace levenshtein_simd

QV_NAMESPACE_END
