// Multi-target byte kernels of the edit distances: one byte query against
// many byte targets, one target per 64-bit lane of the build's vector
// operations, queries of up to 256 bytes on up to four words per lane.
//
// Include the build's backend header first: it defines QV_MULTI_TARGET, the
// attribute that lets these templates use the vector operations.  Every
// function here is a template on the operations type, so a tier's copy never
// shares a symbol with a copy compiled for other instructions.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/config.hpp"
#include "metrics/bit_lane_ops.hpp"

#ifndef QV_MULTI_TARGET
#error "include the backend header before metrics/multi_kernels.hpp"
#endif

// The per-step code of the kernels: inlined into its loop so that the lane
// state stays in registers instead of going through memory at every step.
#define QV_MULTI_STEP QV_MULTI_TARGET __attribute__((always_inline))

QV_NAMESPACE_BEGIN

namespace levenshtein_simd {

// The operations these kernels use; a missing member is a compile error.
template <class Ops>
concept EditDistanceOps =
    BitLaneOps<Ops, uint64_t> && requires(typename Ops::vec v, typename Ops::lane_mask m,
                                          const uint64_t *cp, uint64_t x) {
        { Ops::set1(x) } -> std::same_as<typename Ops::vec>;
        { Ops::template shift_left<1>(v) } -> std::same_as<typename Ops::vec>;
        { Ops::template shift_right<63>(v) } -> std::same_as<typename Ops::vec>;
        { Ops::lookup(cp, v) } -> std::same_as<typename Ops::vec>;
        { Ops::popcount(v) } -> std::same_as<typename Ops::vec>;
        { Ops::less_than(v, v) } -> std::same_as<typename Ops::lane_mask>;
        { Ops::nonzero(v) } -> std::same_as<typename Ops::lane_mask>;
        { Ops::add_masked(v, m, v) } -> std::same_as<typename Ops::vec>;
        { Ops::sub_masked(v, m, v) } -> std::same_as<typename Ops::vec>;
        { Ops::select(m, v, v) } -> std::same_as<typename Ops::vec>;
        { m & m } -> std::integral;
    };

namespace detail {

inline constexpr size_t kWordBits = 64;
inline constexpr size_t kByteValues = 256;
// Target bytes reach the lanes one 64-bit chunk at a time.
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

    // Targets shorter than a chunk, packed once here (0 for the others).
    uint64_t short_word[L];

    QV_MULTI_TARGET Group(const uint8_t *const *target_data, const uint64_t *target_lengths,
                          size_t first, size_t count) {
        size = count - first < L ? count - first : L;
        for (size_t j = 0; j < L; ++j) {
            data[j] = j < size ? target_data[first + j] : nullptr;
            length[j] = j < size ? target_lengths[first + j] : 0;
            if (length[j] > steps) steps = length[j];
            short_word[j] = 0;
            if (length[j] < kChunkBytes)
                for (size_t b = 0; b < length[j]; ++b)
                    short_word[j] |= uint64_t(data[j][b]) << (8 * b);
        }
    }

    // Bytes pos .. pos + 7 of every lane, byte pos lowest; bytes past a
    // target's end read as 0 (they are never scored).  Every read lies
    // inside the target: near its end the last eight bytes are read and
    // shifted down, and a target shorter than that was packed beforehand.
    QV_MULTI_STEP typename Ops::vec chunk(size_t pos) const {
        alignas(64) uint64_t words[L];
        for (size_t j = 0; j < L; ++j) {
            const uint64_t len = length[j];
            uint64_t w = pos == 0 ? short_word[j] : 0;
            if (len >= kChunkBytes) {
                const uint64_t start = pos + kChunkBytes <= len ? pos : len - kChunkBytes;
                std::memcpy(&w, data[j] + start, kChunkBytes);
                const uint64_t drop = pos - start;  // bytes before pos, 8 or more past the end
                w = drop < kChunkBytes ? w >> (8 * drop) : 0;
            }
            words[j] = w;
        }
        return Ops::load(words);
    }
};

// Runs step(i, lane bytes) for i = 0 .. steps - 1 over a group, feeding each
// lane its target byte i (0 past its end); stops when step returns false.
template <class Ops, class Step>
QV_MULTI_STEP inline void scan_group(const Group<Ops> &g, Step &&step) {
    const typename Ops::vec byte_mask = Ops::set1(0xff);
    for (size_t pos = 0; pos < g.steps; pos += kChunkBytes) {
        typename Ops::vec bytes = g.chunk(pos);
        const size_t end = g.steps - pos < kChunkBytes ? g.steps : pos + kChunkBytes;
        for (size_t i = pos; i < end; ++i) {
            if (!step(i, Ops::bit_and(bytes, byte_mask))) return;
            bytes = Ops::template shift_right<8>(bytes);
        }
    }
}

// Per-lane cutoffs.  bound = cutoff + length - 1 - i at step i: each byte
// left can lower the distance by at most one, so a lane whose score passes
// its bound can never come back to its cutoff.  An empty target is never
// live, so never done: it keeps query_length whatever its cutoff.
template <class Ops>
struct Cutoffs {
    using vec = typename Ops::vec;
    using lane_mask = typename Ops::lane_mask;
    static constexpr bool can_end_early = true;
    vec cutoff, bound;
    lane_mask done = 0;

    QV_MULTI_TARGET Cutoffs(const int64_t *cutoffs, size_t first, const Group<Ops> &g) {
        alignas(64) uint64_t c[Ops::lanes], b[Ops::lanes];
        for (size_t j = 0; j < Ops::lanes; ++j) {
            c[j] = j < g.size ? uint64_t(cutoffs[first + j]) : 0;
            b[j] = g.length[j] ? c[j] + g.length[j] - 1 : c[j];
        }
        cutoff = Ops::load(c);
        bound = Ops::load(b);
    }

    // Lanes whose score still counts: active and not done.
    QV_MULTI_STEP lane_mask live(lane_mask active) const { return lane_mask(active & ~done); }

    // Marks the live lanes whose score passed their bound, then moves every
    // bound one byte on.
    QV_MULTI_STEP void step(lane_mask live, vec score, vec one) {
        done = lane_mask(done | (live & Ops::less_than(bound, score)));
        bound = Ops::sub(bound, one);
    }

    QV_MULTI_TARGET vec result(vec score, vec one) const {
        return Ops::select(done, Ops::add(cutoff, one), score);
    }
};

template <class Ops>
struct NoCutoffs {
    using vec = typename Ops::vec;
    using lane_mask = typename Ops::lane_mask;
    static constexpr bool can_end_early = false;
    QV_MULTI_TARGET NoCutoffs(const int64_t *, size_t, const Group<Ops> &) {}
    QV_MULTI_STEP lane_mask live(lane_mask active) const { return active; }
    QV_MULTI_STEP void step(lane_mask, vec, vec) {}
    QV_MULTI_TARGET vec result(vec score, vec) const { return score; }
};

template <class Ops>
QV_MULTI_TARGET void write_group(int64_t *out, size_t first, const Group<Ops> &g,
                                 typename Ops::vec v) {
    alignas(64) uint64_t r[Ops::lanes];
    Ops::store(r, v);
    for (size_t j = 0; j < g.size; ++j) out[first + j] = int64_t(r[j]);
}

// score + HP[top] - HN[top] in the live lanes (the other lanes keep theirs).
template <class Ops>
QV_MULTI_STEP inline typename Ops::vec add_delta(typename Ops::vec score, typename Ops::lane_mask live,
                                          typename Ops::vec hp, typename Ops::vec hn,
                                          typename Ops::vec top, typename Ops::vec one) {
    using lane_mask = typename Ops::lane_mask;
    score = Ops::add_masked(score, lane_mask(live & Ops::nonzero(Ops::bit_and(hp, top))), one);
    return Ops::sub_masked(score, lane_mask(live & Ops::nonzero(Ops::bit_and(hn, top))), one);
}

// The r low bits set, all 64 when r = 64 (r taken mod 64 otherwise).
template <class Ops>
QV_MULTI_TARGET uint64_t low_bits(uint64_t r) {
    return r == kWordBits ? ~uint64_t(0) : (uint64_t(1) << (r % kWordBits)) - 1;
}

// Bit i of masks[c] is set when query byte i is c; positions past 64 fold
// onto bit i mod 64 (exact only for queries of at most 64 bytes).
template <class Ops>
QV_MULTI_TARGET void build_word_masks(uint64_t (&masks)[kByteValues], const uint8_t *query,
                                      size_t query_length) {
    for (size_t c = 0; c < kByteValues; ++c) masks[c] = 0;
    for (size_t i = 0; i < query_length; ++i) masks[query[i]] |= uint64_t(1) << (i % kWordBits);
}

// Runs a distance recurrence over the targets, one group at a time:
// reset() sets up the lane state of a new group, step(index, live, score)
// advances it by one target byte and returns the new score.  Scores start
// at query_length; the cutoffs (if any) are applied around each step.
template <class Ops, template <class> class Cut, class Reset, class Step>
QV_MULTI_STEP inline void run_groups(size_t query_length, const uint8_t *const *target_data,
                                     const uint64_t *target_lengths, size_t count,
                                     const int64_t *cutoffs, int64_t *out, Reset &&reset,
                                     Step &&step) {
    using vec = typename Ops::vec;
    using lane_mask = typename Ops::lane_mask;
    const vec one = Ops::set1(1);
    for (size_t first = 0; first < count; first += Ops::lanes) {
        const Group<Ops> g(target_data, target_lengths, first, count);
        const vec lengths = Ops::load(g.length);
        reset();
        vec score = Ops::set1(query_length);
        Cut<Ops> cut(cutoffs, first, g);
        scan_group(g, [&](size_t i, vec index) QV_MULTI_STEP {
            const lane_mask active = Ops::less_than(Ops::set1(i), lengths);
            const lane_mask live = cut.live(active);
            // Every lane done or past its end: no result can change.
            if (Cut<Ops>::can_end_early && live == 0) return false;
            score = step(index, live, score);
            cut.step(live, score, one);
            return true;
        });
        write_group(out, first, g, cut.result(score, one));
    }
}

// Carry out of the top bit of a + b, given sum = a + b (the majority of the
// two top bits and the complement of the sum's), in bit 63.
template <class Ops>
QV_MULTI_STEP inline typename Ops::vec carry_bits(typename Ops::vec a, typename Ops::vec b,
                                                  typename Ops::vec sum) {
    return Ops::bit_or(Ops::bit_and(a, b), Ops::bit_andnot(sum, Ops::bit_or(a, b)));
}

// Word w of the (64 W)-bit sum a + b: a + b + carry, carry (0 or 1 per
// lane) becoming the carry out of the word.
template <class Ops, size_t W>
QV_MULTI_STEP inline typename Ops::vec add_words(typename Ops::vec a, typename Ops::vec b,
                                                 typename Ops::vec &carry) {
    typename Ops::vec sum = Ops::add(a, b);
    if constexpr (W > 1) {
        const typename Ops::vec c1 = carry_bits<Ops>(a, b, sum);
        const typename Ops::vec with_carry = Ops::add(sum, carry);
        // Adding the incoming carry wraps only an all-ones sum.
        carry = Ops::template shift_right<63>(Ops::bit_or(c1, Ops::bit_andnot(with_carry, sum)));
        sum = with_carry;
    }
    return sum;
}

// Myers' recurrence in Hyyro's form over W words per lane, the W words read
// as one (64 W)-bit value.  Per target byte with match mask PM, D0 by the
// metric's Rule (below):
//   HP = VN | ~(D0 | VP);  HN = D0 & VP;  score += HP[top] - HN[top]
//   HP <<= 1 with 1 entering, HN <<= 1 with 0 entering
//   VP = HN | ~(D0 | HP);  VN = D0 & HP
// The 1 entering HP makes the top row count, so the distance is global.
// The addition inside D0 and the left shifts carry from word to word.
template <class Ops, size_t W, template <class> class Cut, template <class, size_t> class Rule>
QV_MULTI_TARGET void myers_words(const uint64_t *masks, size_t query_length,
                                 const uint8_t *const *target_data,
                                 const uint64_t *target_lengths, size_t count,
                                 const int64_t *cutoffs, int64_t *out) {
    using vec = typename Ops::vec;
    using lane_mask = typename Ops::lane_mask;
    // Positions in the last word.  query_length 0 gives r = 0: VP = 0 and a
    // top bit of 1 << 63, so every target scores its length.
    const size_t r = query_length - kWordBits * (W - 1);
    const vec one = Ops::set1(1);
    const vec top = Ops::set1(uint64_t(1) << ((r - 1) % kWordBits));
    const vec vp_last = Ops::set1(low_bits<Ops>(r));
    const vec ones = Ops::set1(~uint64_t(0));

    vec vp[W], vn[W];
    Rule<Ops, W> rule;
    auto reset = [&]() QV_MULTI_STEP {
        for (size_t w = 0; w < W; ++w) {
            vp[w] = w + 1 == W ? vp_last : ones;
            vn[w] = Ops::zero();
        }
        rule.reset();
    };
    auto step = [&](vec index, lane_mask live, vec score) QV_MULTI_STEP {
        vec carry = Ops::zero();               // of the (64 W)-bit addition
        vec hp_in = one, hn_in = Ops::zero();  // bits entering word w
        vec hp = Ops::zero(), hn = Ops::zero();
        rule.begin_step();
        for (size_t w = 0; w < W; ++w) {
            const vec pm = Ops::lookup(masks + w * kByteValues, index);
            const vec d0 = rule.d0(w, pm, vp[w], vn[w], carry);
            hp = Ops::bit_or(vn[w], Ops::bit_not(Ops::bit_or(d0, vp[w])));
            hn = Ops::bit_and(d0, vp[w]);
            const vec hps = Ops::bit_or(Ops::template shift_left<1>(hp), hp_in);
            const vec hns = Ops::bit_or(Ops::template shift_left<1>(hn), hn_in);
            if constexpr (W > 1) {
                hp_in = Ops::template shift_right<63>(hp);
                hn_in = Ops::template shift_right<63>(hn);
            }
            vp[w] = Ops::bit_or(hns, Ops::bit_not(Ops::bit_or(d0, hps)));
            vn[w] = Ops::bit_and(d0, hps);
        }
        // hp and hn: the unshifted vectors of the last word.
        return add_delta<Ops>(score, live, hp, hn, top, one);
    };
    run_groups<Ops, Cut>(query_length, target_data, target_lengths, count, cutoffs, out, reset,
                         step);
}

// The D0 rule of myers_words for Levenshtein's distance:
//   X = PM | VN;  D0 = (((X & VP) + VP) ^ VP) | X
template <class Ops, size_t W>
struct LevenshteinRule {
    using vec = typename Ops::vec;
    QV_MULTI_STEP void reset() {}
    QV_MULTI_STEP void begin_step() {}
    QV_MULTI_STEP vec d0(size_t, vec pm, vec vp, vec vn, vec &carry) {
        const vec x = Ops::bit_or(pm, vn);
        const vec sum = add_words<Ops, W>(Ops::bit_and(x, vp), vp, carry);
        return Ops::bit_or(Ops::bit_xor(sum, vp), x);
    }
};

// The D0 rule for the optimal string alignment distance, Hyyro's
// transposition form:
//   TR = ((PM & ~D0prev) << 1) & PMprev
//   D0 = (((PM & VP) + VP) ^ VP) | PM | VN | TR
template <class Ops, size_t W>
struct OsaRule {
    using vec = typename Ops::vec;
    vec d0_prev[W], pm_prev[W];
    vec tr_in;  // the bit of PM & ~D0prev entering word w
    QV_MULTI_STEP void reset() {
        for (size_t w = 0; w < W; ++w) d0_prev[w] = pm_prev[w] = Ops::zero();
    }
    QV_MULTI_STEP void begin_step() { tr_in = Ops::zero(); }
    QV_MULTI_STEP vec d0(size_t w, vec pm, vec vp, vec vn, vec &carry) {
        const vec fresh = Ops::bit_andnot(d0_prev[w], pm);
        const vec tr =
            Ops::bit_and(Ops::bit_or(Ops::template shift_left<1>(fresh), tr_in), pm_prev[w]);
        if constexpr (W > 1) tr_in = Ops::template shift_right<63>(fresh);
        const vec sum = add_words<Ops, W>(Ops::bit_and(pm, vp), vp, carry);
        const vec d0 = Ops::bit_or(Ops::bit_or(Ops::bit_xor(sum, vp), pm), Ops::bit_or(vn, tr));
        d0_prev[w] = d0;
        pm_prev[w] = pm;
        return d0;
    }
};

// Hyyro's bit-parallel LCS over W words per lane, read as one (64 W)-bit
// value: u = V & PM;  V = V0 & ((V + u) | (V - u)), the addition carrying
// from word to word; V - u is V & ~PM.  Lanes past their end keep V.  Bits
// of the last word above the query only ever receive carries, which move
// upwards, so they are cleared once before counting.
template <class Ops, size_t W>
QV_MULTI_TARGET void indel_words(const uint64_t *masks, size_t query_length,
                                 const uint8_t *const *target_data,
                                 const uint64_t *target_lengths, size_t count, int64_t *out) {
    using vec = typename Ops::vec;
    const size_t r = query_length - kWordBits * (W - 1);
    const vec v_last = Ops::set1(low_bits<Ops>(r));
    const vec ones = Ops::set1(~uint64_t(0));
    const vec m = Ops::set1(query_length);
    for (size_t first = 0; first < count; first += Ops::lanes) {
        const Group<Ops> g(target_data, target_lengths, first, count);
        const vec lengths = Ops::load(g.length);
        vec v[W];
        for (size_t w = 0; w < W; ++w) v[w] = w + 1 == W ? v_last : ones;
        scan_group(g, [&](size_t i, vec index) QV_MULTI_STEP {
            const typename Ops::lane_mask active = Ops::less_than(Ops::set1(i), lengths);
            vec carry = Ops::zero();
            for (size_t w = 0; w < W; ++w) {
                const vec pm = Ops::lookup(masks + w * kByteValues, index);
                const vec u = Ops::bit_and(v[w], pm);
                const vec sum = add_words<Ops, W>(v[w], u, carry);
                v[w] = Ops::select(active, Ops::bit_or(sum, Ops::bit_andnot(pm, v[w])), v[w]);
            }
            return true;
        });
        v[W - 1] = Ops::bit_and(v[W - 1], v_last);
        vec pc = Ops::popcount(v[0]);
        for (size_t w = 1; w < W; ++w) pc = Ops::add(pc, Ops::popcount(v[w]));
        write_group(out, first, g, Ops::add(Ops::sub(lengths, m), Ops::add(pc, pc)));
    }
}

// Word-major match masks of a query of 65 to 256 bytes: entry w * 256 + c
// holds the bits of query positions 64 w .. 64 w + 63 whose byte is c.
// Positions past 256 fold onto the fourth word (wrong distances, never an
// out-of-bounds access).
struct MultiWordMasks {
    static constexpr size_t kMaxWords = 4;
    size_t length, words;
    std::unique_ptr<uint64_t[]> table;

    MultiWordMasks(const uint8_t *query, uint64_t query_length)
        : length(query_length < kMaxWords * kWordBits ? size_t(query_length)
                                                      : kMaxWords * kWordBits),
          words((length + kWordBits - 1) / kWordBits),
          table(new uint64_t[words * kByteValues]()) {
        for (size_t i = 0; i < query_length; ++i) {
            const size_t w = i / kWordBits < words ? i / kWordBits : words - 1;
            table[w * kByteValues + query[i]] |= uint64_t(1) << (i % kWordBits);
        }
    }

    // Runs run.template operator()<W>() with the word count as a constant.
    template <class Run>
    QV_MULTI_STEP void dispatch(Run &&run) const {
        switch (words) {
            case 2: run.template operator()<2>(); break;
            case 3: run.template operator()<3>(); break;
            default: run.template operator()<4>(); break;
        }
    }
};

// Runs kernel.template operator()<W>(masks, length) on the match masks of
// the query over W words (one up to 64 bytes, on the stack; word-major
// MultiWordMasks above).
template <class Ops, class Kernel>
QV_MULTI_TARGET inline void with_query_masks(const uint8_t *query, uint64_t query_length,
                                           Kernel &&kernel) {
    if (query_length <= kWordBits) {
        uint64_t masks[kByteValues];
        build_word_masks<Ops>(masks, query, query_length);
        kernel.template operator()<1>(masks, size_t(query_length));
        return;
    }
    const MultiWordMasks masks(query, query_length);
    masks.dispatch([&]<size_t W>() QV_MULTI_TARGET {
        kernel.template operator()<W>(masks.table.get(), masks.length);
    });
}

// myers_words by the rule, with the cutoffs when there are any.
template <class Ops, template <class, size_t> class Rule>
QV_MULTI_TARGET void myers_multi(const uint8_t *query, uint64_t query_length,
                                 const uint8_t *const *target_data,
                                 const uint64_t *target_lengths, uint64_t count,
                                 const int64_t *cutoffs, int64_t *out) {
    if (count == 0) return;
    with_query_masks<Ops>(
        query, query_length, [&]<size_t W>(const uint64_t *masks, size_t length) QV_MULTI_TARGET {
            if (cutoffs)
                myers_words<Ops, W, Cutoffs, Rule>(masks, length, target_data, target_lengths,
                                                   count, cutoffs, out);
            else
                myers_words<Ops, W, NoCutoffs, Rule>(masks, length, target_data, target_lengths,
                                                     count, nullptr, out);
        });
}

}  // namespace detail

// Levenshtein distance from a query of 0 to 256 bytes to each target,
// Ops::lanes targets per step.  With cutoffs, out[j] is cutoffs[j] + 1 for a
// non-empty target whose distance exceeds cutoffs[j]; an empty target
// always gives query_length.  A query over 256 bytes gives wrong distances
// but never reads or writes out of bounds.
template <EditDistanceOps Ops>
QV_MULTI_TARGET void levenshtein_multi(const uint8_t *query, uint64_t query_length,
                                       const uint8_t *const *target_data,
                                       const uint64_t *target_lengths, uint64_t count,
                                       const int64_t *cutoffs, int64_t *out) {
    detail::myers_multi<Ops, detail::LevenshteinRule>(query, query_length, target_data,
                                                      target_lengths, count, cutoffs, out);
}

// Restricted Damerau-Levenshtein (optimal string alignment) distance from a
// query of 0 to 256 bytes to each target, with the cutoff rule of
// levenshtein_multi.  A longer query gives wrong distances, never an
// out-of-bounds access.
template <EditDistanceOps Ops>
QV_MULTI_TARGET void osa_multi(const uint8_t *query, uint64_t query_length,
                               const uint8_t *const *target_data,
                               const uint64_t *target_lengths, uint64_t count,
                               const int64_t *cutoffs, int64_t *out) {
    detail::myers_multi<Ops, detail::OsaRule>(query, query_length, target_data, target_lengths,
                                              count, cutoffs, out);
}

// Indel distance (insertions and deletions only) from a query of 0 to 256
// bytes to each target, by Hyyro's bit-parallel LCS: a zero bit of V marks a
// matched query position, so LCS = m - popcount(V) and the distance is
// n - m + 2 popcount(V).  A longer query gives wrong distances, never an
// out-of-bounds access.
template <EditDistanceOps Ops>
QV_MULTI_TARGET void indel_multi(const uint8_t *query, uint64_t query_length,
                                 const uint8_t *const *target_data,
                                 const uint64_t *target_lengths, uint64_t count, int64_t *out) {
    if (count == 0) return;
    detail::with_query_masks<Ops>(
        query, query_length, [&]<size_t W>(const uint64_t *masks, size_t length) QV_MULTI_TARGET {
            detail::indel_words<Ops, W>(masks, length, target_data, target_lengths, count, out);
        });
}

}  // namespace levenshtein_simd

QV_NAMESPACE_END

#undef QV_MULTI_STEP
