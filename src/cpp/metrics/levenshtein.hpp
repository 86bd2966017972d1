// Levenshtein distance: bit-parallel recurrence (Myers, Hyyro's form) with an
// optional cutoff.  The query is always the pattern.
//
// Per text symbol t, one word:
//   X  = mask(t) | VN
//   D0 = (((X & VP) + VP) ^ VP) | X
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   score += HP[m-1] - HN[m-1]
//   HPs = (HP << 1) | 1,   VP = (HN << 1) | ~(D0 | HPs),  VN = D0 & HPs
// The 1 shifted into HPs makes the top row count, so the distance is global.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "metrics/myers_step.hpp"
#include "metrics/word_masks.hpp"

QV_NAMESPACE_BEGIN

inline constexpr uint64_t kNoCutoff = std::numeric_limits<uint64_t>::max();

namespace detail {

// After text symbol j: even if every remaining symbol lowered the score by
// one, the distance could not come back to c.  The test is exact, so the
// caller sees min(distance, c + 1).
inline bool exceeds_cutoff(uint64_t score, uint64_t remaining, uint64_t cutoff) {
    return cutoff != kNoCutoff && remaining + cutoff < score;
}

}  // namespace detail

// Pattern of 1 to 64 bytes: one word of state, masks on the stack.
inline uint64_t levenshtein_distance_short(const uint8_t *p, size_t m, const uint8_t *t,
                                           size_t n, uint64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    uint64_t masks[256];
    std::memset(masks, 0, sizeof(masks));
    for (size_t i = 0; i < m; ++i)
        masks[p[i]] |= uint64_t(1) << i;
    uint64_t vp = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
    uint64_t vn = 0;
    uint64_t score = m;
    const uint64_t last = uint64_t(1) << (m - 1);
    for (size_t j = 0; j < n; ++j) {
        const uint64_t x = masks[t[j]] | vn;
        MyersDeltas h;
        h.step((((x & vp) + vp) ^ vp) | x, vp, vn);
        score += (h.hp & last) ? 1 : 0;
        score -= (h.hn & last) ? 1 : 0;
        if (detail::exceeds_cutoff(score, n - 1 - j, cutoff))
            return cutoff + 1;
    }
    return score;
}

// Multi-word form; `mask_of(symbol)` yields a pointer to W mask words.
template <class Text, class MaskOf>
uint64_t levenshtein_blocks(size_t m, const Text *t, size_t n, uint64_t cutoff,
                            MaskOf &&mask_of) {
    const size_t words = (m + 63) / 64;
    std::vector<uint64_t> vp(words, ~uint64_t(0)), vn(words, 0);
    const size_t tail_bits = m - 64 * (words - 1);
    if (tail_bits < 64)
        vp[words - 1] = (uint64_t(1) << tail_bits) - 1;
    const uint64_t last = uint64_t(1) << (tail_bits - 1);
    uint64_t score = m;
    for (size_t j = 0; j < n; ++j) {
        const uint64_t *mask = mask_of(t[j]);
        uint64_t add_carry = 0;
        MyersDeltas h;
        for (size_t b = 0; b < words; ++b) {
            const uint64_t x = mask[b] | vn[b];
            const uint64_t sum = add_carrying(x & vp[b], vp[b], add_carry);
            h.step((sum ^ vp[b]) | x, vp[b], vn[b]);
        }
        score += (h.hp & last) ? 1 : 0;
        score -= (h.hn & last) ? 1 : 0;
        if (detail::exceeds_cutoff(score, n - 1 - j, cutoff))
            return cutoff + 1;
    }
    return score;
}

namespace detail {

// The diagonal band of the block form.  A path of cost at most k from (0, 0)
// to (m, n) only meets cells (i, j) with |i - j| + |(m - i) - (n - j)| <= k
// (its cost so far is at least |i - j|, the rest at least the difference of
// the remaining lengths), so with x = i - j:  ceil((d - k) / 2) <= x <=
// floor((d + k) / 2), d = m - n.  Column j needs only the blocks that hold
// rows j + x_lo .. j + x_hi; the band moves down one row per column.
struct Band {
    int64_t x_lo, x_hi;
    size_t m, words;

    Band(size_t m_, size_t n, uint64_t k) : m(m_), words((m_ + 63) / 64) {
        const int64_t d = int64_t(m_) - int64_t(n);
        x_lo = (d - int64_t(k) + 1) >> 1;  // arithmetic shifts: floor division
        x_hi = (d + int64_t(k)) >> 1;
    }
    // Block of row r (1-based; row 0 belongs to block 0's top boundary).
    size_t block_of(int64_t row) const { return row <= 1 ? 0 : size_t(row - 1) / 64; }
    size_t first(size_t j) const { return block_of(int64_t(j) + x_lo); }
    size_t last(size_t j) const {
        const int64_t row = int64_t(j) + x_hi;
        return row >= int64_t(m) ? words - 1 : block_of(row);
    }
    // Blocks of one column, at most.
    size_t width() const { return size_t(x_hi - x_lo) / 64 + 2; }
    // Whether the band over n columns leaves out an eighth of the blocks of
    // the full form or more (the band clips the matrix's corners even when
    // its widest column holds every block).
    bool narrower(size_t n) const {
        uint64_t blocks = 0;
        for (size_t j = 1; j <= n; ++j) blocks += last(j) - first(j) + 1;
        return 8 * blocks <= 7 * uint64_t(words) * n;
    }
};

// The block form restricted to a band of k (|m - n| <= k): the distance
// when it is at most k; otherwise a value above k, the cost of some
// alignment or kBandGaveUp.
//
// Cells outside the band are never computed.  The first block of a column
// takes the horizontal delta +1 at its top (exact for row 0; above the band
// it stands for an insertion along the boundary row), and a block entering
// the band starts from the column before as one deletion per row below the
// block above it.  Both are costs of real alignments, at least the true
// values, and the recurrence is monotone in its inputs, so every computed
// cell is the cost of some alignment.  Along an optimal path of cost at
// most k every cell lies in the band and the recurrence is exact, so the
// last cell is then the distance itself.
//
// Every 64 columns the run gives up when every path it can still compute
// costs more than give_up_above (at least k): the returned value would be
// above it, and a path of cost at most k would cross the column at a cell
// whose computed value is exact.
inline constexpr uint64_t kBandGaveUp = std::numeric_limits<uint64_t>::max();

// A lower bound on the cost of every path through column j that the band
// can still compute: over the rows of blocks first .. last (`bottom` the
// value of the last row of block `last`) and the boundary row above them,
// the cell's value, bounded below per block, plus the difference of the
// remaining lengths.  See levenshtein_band.
inline int64_t band_lower_bound(const Band &band, size_t j, size_t n, size_t first, size_t last,
                                uint64_t bottom, const std::vector<uint64_t> &vp,
                                const std::vector<uint64_t> &vn) {
    const size_t words = band.words, m = band.m;
    const int64_t target_row = int64_t(j) + int64_t(m) - int64_t(n);  // on the last cell's diagonal
    auto rest = [&](int64_t lo, int64_t hi) {  // min |target_row - i| over rows lo .. hi
        const int64_t i = target_row < lo ? lo : (target_row > hi ? hi : target_row);
        return i > target_row ? i - target_row : target_row - i;
    };
    int64_t best = std::numeric_limits<int64_t>::max();
    int64_t value = int64_t(bottom);  // at the last row of block b, going up
    for (size_t b = last + 1; b-- > first;) {
        const size_t rows = b + 1 == words ? m - 64 * (words - 1) : 64;
        const uint64_t valid = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
        const int64_t up = __builtin_popcountll(vp[b] & valid);
        const int64_t down = __builtin_popcountll(vn[b] & valid);
        const int64_t top = value - up + down;
        const int64_t row0 = int64_t(64 * b) + 1;
        best = std::min(best, std::max(top - down, value - up) + rest(row0, row0 + int64_t(rows) - 1));
        value = top;
    }
    // The boundary row above the first block (row 0 for block 0).
    const int64_t row = int64_t(64 * first);
    return std::min(best, value + rest(row, row));
}

template <class Text, class MaskOf>
uint64_t levenshtein_band(size_t m, const Text *t, size_t n, uint64_t k, uint64_t give_up_above,
                          MaskOf &&mask_of, size_t *gave_up_at = nullptr) {
    const Band band(m, n, k);
    const size_t words = band.words;
    const size_t tail_bits = m - 64 * (words - 1);
    std::vector<uint64_t> vp(words), vn(words);
    // The value of the last row of the band's last block; the rows of a
    // block entering the band start one deletion apart below it.
    uint64_t bottom = 0;
    size_t entered = 0;  // blocks 0 .. entered - 1 have state
    for (size_t j = 0; j < n; ++j) {
        // Column j + 1 of the matrix.
        const size_t first = band.first(j + 1), last = band.last(j + 1);
        for (; entered <= last; ++entered) {
            const size_t rows = entered + 1 == words ? tail_bits : 64;
            vp[entered] = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
            vn[entered] = 0;
            bottom += rows;
        }
        const uint64_t *mask = mask_of(t[j]);
        uint64_t add_carry = 0;
        MyersDeltas h;
        for (size_t b = first; b <= last; ++b) {
            const uint64_t x = mask[b] | vn[b];
            const uint64_t sum = add_carrying(x & vp[b], vp[b], add_carry);
            h.step((sum ^ vp[b]) | x, vp[b], vn[b]);
        }
        const unsigned bit = last + 1 == words ? unsigned(tail_bits - 1) : 63u;
        bottom += (h.hp >> bit) & 1;
        bottom -= (h.hn >> bit) & 1;
        if (j % 64 == 63 && j + 1 < n &&
            band_lower_bound(band, j + 1, n, first, last, bottom, vp, vn) > int64_t(give_up_above)) {
            if (gave_up_at) *gave_up_at = j + 1;
            return kBandGaveUp;
        }
    }
    return bottom;
}

// A lower bound on the distance from the symbol pairs (bigrams) of both
// sides: an edit removes at most two pairs and adds at most two, so the
// distance is at least a quarter of the L1 difference of the two pair
// counts.  Counting in hashed buckets merges pairs, which only lowers the
// difference, so the bound holds.  It only steers where the growing band
// starts; the results never depend on it.
template <class Sym>
uint64_t bigram_lower_bound(const Sym *q, size_t m, const Sym *t, size_t n) {
    constexpr unsigned kBits = 10;
    std::vector<int32_t> counts(size_t(1) << kBits, 0);
    auto bucket = [](Sym a, Sym b) {
        const uint64_t h = (uint64_t(a) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(b) + 0x632BE59BD9B4E019ull);
        return size_t((h * 0xD6E8FEB86659FD93ull) >> (64 - kBits));
    };
    for (size_t i = 1; i < m; ++i) ++counts[bucket(q[i - 1], q[i])];
    for (size_t j = 1; j < n; ++j) --counts[bucket(t[j - 1], t[j])];
    uint64_t l1 = 0;
    for (int32_t c : counts) l1 += uint64_t(c < 0 ? -int64_t(c) : int64_t(c));
    return (l1 + 3) / 4;
}

// A lower bound on the distance from the symbol counts: a substitution
// moves one count up and one down, an insertion or deletion moves one, so
// the distance is at least the larger of the total surplus of either side,
// (L1 + |m - n|) / 2 of the count difference.  Wide symbols are counted in
// hashed buckets, which merges symbols and only lowers the bound.
template <class Sym>
uint64_t symbol_count_lower_bound(const Sym *q, size_t m, const Sym *t, size_t n) {
    constexpr unsigned kBits = sizeof(Sym) == 1 ? 8 : 10;
    int32_t counts[size_t(1) << kBits] = {};
    auto bucket = [](Sym a) {
        if constexpr (sizeof(Sym) == 1) return size_t(a);
        else return size_t((uint64_t(a) * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
    };
    for (size_t i = 0; i < m; ++i) ++counts[bucket(q[i])];
    for (size_t j = 0; j < n; ++j) --counts[bucket(t[j])];
    uint64_t l1 = 0;
    for (int32_t c : counts) l1 += uint64_t(c < 0 ? -int64_t(c) : int64_t(c));
    return (l1 + (m > n ? m - n : n - m)) / 2;
}

// The cost of an alignment, so an upper bound on the distance: the shorter
// side against the longer one's start or its end, one substitution per
// unequal pair and one insertion or deletion per symbol left over.
template <class Sym>
uint64_t diagonal_upper_bound(const Sym *q, size_t m, const Sym *t, size_t n) {
    const size_t l = m < n ? m : n;
    const Sym *qe = q + (m - l), *te = t + (n - l);
    uint64_t head = 0, tail = 0;
    for (size_t i = 0; i < l; ++i) {
        head += q[i] != t[i];
        tail += qe[i] != te[i];
    }
    return (head < tail ? head : tail) + (m > n ? m - n : n - m);
}

// Below this many words the pair costs too little for the bounds above to
// pay: the block form (or the band of a cutoff) runs at once.
inline constexpr size_t kBoundedWords = 8;

// Patterns of more than one word.  With a cutoff c below max(m, n) only the
// band of c is computed; without one the band grows until the cost found
// lies within it, and is then the distance.  Results are those of
// levenshtein_blocks: min(distance, c + 1), or the distance.
//
// From kBoundedWords words on, a lower bound L (length difference, symbol
// counts, symbol pairs) and an upper bound U (the cost of a diagonal
// alignment) come first: L >= U gives the distance U at once, L > c the
// value c + 1.  Every alignment of cost at most U lies in the band of U, so
// that band is exact; it replaces the band of c when narrower and the full
// block form when it leaves out enough blocks.
//
// The growing band starts from the larger of 64 and L, and is not tried at
// all when that band would cover a quarter of the blocks: then no narrower
// band can succeed and the exact wide form runs alone.  A run that finishes
// above its band found the cost of an alignment, which bounds the distance:
// the next band is that cost when it is below twice the band.  A run that
// gave up at column j saw every path pass its limit there (k for the first
// run, 2k after it); the next band is at least twice as wide and follows
// that rate to the last column.  Only the speed depends on these choices.
template <class Text, class MaskOf>
uint64_t levenshtein_long(const Text *q, size_t m, const Text *t, size_t n, uint64_t cutoff,
                          MaskOf &&mask_of) {
    const size_t words = (m + 63) / 64;
    const uint64_t longer = m > n ? m : n;
    const uint64_t gap = m > n ? m - n : n - m;  // the distance is at least this
    const bool bounded = words >= kBoundedWords;
    uint64_t lower = gap, upper = longer;
    if (bounded) {
        lower = std::max(lower, symbol_count_lower_bound(q, m, t, n));
        upper = std::min(upper, diagonal_upper_bound(q, m, t, n));
    }
    // The distance itself, by the band of U when it leaves blocks out.
    auto exact = [&]() -> uint64_t {
        if (bounded && Band(m, n, upper).narrower(n))
            return levenshtein_band(m, t, n, upper, upper, mask_of);
        return levenshtein_blocks(m, t, n, kNoCutoff, mask_of);
    };
    if (cutoff < longer) {
        if (lower > cutoff) return cutoff + 1;
        if (lower >= upper) return upper;  // at most the cutoff here
        if (upper <= cutoff) return exact();
        const Band band(m, n, cutoff);
        if (band.width() >= words && !(bounded && band.narrower(n)))
            return levenshtein_blocks(m, t, n, cutoff, mask_of);
        const uint64_t d = levenshtein_band(m, t, n, cutoff, cutoff, mask_of);
        return d <= cutoff ? d : cutoff + 1;
    }
    // A cutoff of at least max(m, n) can never apply.
    auto too_wide = [&](uint64_t k) { return k >= longer || 4 * Band(m, n, k).width() > words; };
    if (lower >= upper) return upper;
    if (too_wide(std::max<uint64_t>(64, lower))) return exact();
    uint64_t k = std::max({uint64_t(64), lower, bigram_lower_bound(q, m, t, n)});
    for (bool first = true;; first = false) {
        if (k >= upper || too_wide(k)) return exact();
        // The first run only probes: it gives up as soon as k is out of
        // reach, which is cheapest for pairs far apart.
        const uint64_t give_up_above = first ? k : 2 * k;
        size_t gave_up_at = 0;
        const uint64_t d = levenshtein_band(m, t, n, k, give_up_above, mask_of, &gave_up_at);
        if (d <= k) return d;
        if (d != kBandGaveUp) {
            k = d < 2 * k ? d : 2 * k;
        } else {
            const uint64_t rate = (give_up_above + 1) * uint64_t(n) / gave_up_at;
            k = std::max(2 * k, rate + rate / 4);
        }
    }
}

}  // namespace detail

inline uint64_t levenshtein_distance_bytes(const uint8_t *q, size_t m, const uint8_t *t,
                                           size_t n, uint64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m <= 64)
        return levenshtein_distance_short(q, m, t, n, cutoff);
    return detail::levenshtein_long(q, m, t, n, cutoff, ByteBlockMasks(q, m));
}

// Token sequences.  8-bit tokens take the byte kernels; wider tokens keep
// their masks in a hash map (absent tokens share one zero mask), always in
// the multi-word form.
template <class T>
uint64_t levenshtein_distance(const std::vector<T> &query, const std::vector<T> &target,
                              uint64_t cutoff) {
    const size_t m = query.size(), n = target.size();
    if constexpr (std::is_same_v<T, uint8_t>) {
        return levenshtein_distance_bytes(query.data(), m, target.data(), n, cutoff);
    } else {
        if (m == 0) return n;
        if (n == 0) return m;
        if (m <= 64) return levenshtein_blocks(m, target.data(), n, cutoff, TokenBlockMasks<T>(query.data(), m));
        return detail::levenshtein_long(query.data(), m, target.data(), n, cutoff,
                                        TokenBlockMasks<T>(query.data(), m));
    }
}

QV_NAMESPACE_END
