// The band of diagonals that holds every optimal global linear-gap
// alignment once a floor of the optimal score is known, and the banded
// anti-diagonal pass of a last row that the band's fills and splits share.
//
// Bound.  A global alignment of the prefixes of lengths i and j with d
// diagonal steps has i + j - 2d gap steps, so it scores at most
// d x smax + (i + j - 2d) x gap, smax = max(match, mismatch).  When
// smax - 2 gap > 0 the most diagonal steps give the most:
// min(i, j) x smax + |i - j| x gap; the same holds for the suffixes, and the
// sum over both sides depends only on the diagonal k = j - i:
//   U(k) = (min(n, m) - over(k)) x smax + (|n - m| + 2 over(k)) x gap,
// over(k) the distance of k from [min(0, m - n), max(0, m - n)].  A cell
// (i, j) with U(j - i) < S (S the optimal score) lies on no optimal
// alignment.  So for any floor F <= S the diagonals with U(k) >= F hold
// every cell of every optimal alignment: the band.
//
// Why a banded fill traces what the full fill traces.  Fill the band with
// every cell outside it at minus infinity (a sentinel that loses every
// comparison).  Each banded value is the score of some real alignment, so
// it is at most the full value, and a cell on an optimal alignment keeps its
// full value (its optimal prefixes lie in the band).  The walk from (n, m)
// visits only cells on optimal alignments and takes a candidate only when
// it equals the cell's value: a predecessor that does is itself on an
// optimal alignment (inside the band, exact), one that does not is strictly
// below in the full fill and so also in the band.  The set of winning
// candidates, and with it the tie order's choice, is the same.  The same
// argument gives the splits of divide and conquer: the largest forward plus
// reverse sum of a row is S on both fills, reached at the same columns.
//
// Include the build's backend header first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "traceback/token_range.hpp"

QV_NAMESPACE_BEGIN

namespace linear_band {

// One 64-row block of a unit-cost column: advances the block's vertical
// step words (pv: +1 steps, mv: -1 steps) by the target symbol whose match
// bits are `eq`, taking the horizontal step `hin` (-1, 0 or +1) entering at
// the block's top and returning the one leaving at its bottom.
inline int unit_block_step(uint64_t eq, uint64_t &pv, uint64_t &mv, int hin) {
    const uint64_t p = pv, mo = mv;
    const uint64_t neg = hin < 0 ? 1 : 0;
    const uint64_t xv = eq | mo;
    eq |= neg;
    const uint64_t xh = (((eq & p) + p) ^ p) | eq;
    uint64_t ph = mo | ~(xh | p);
    uint64_t mh = p & xh;
    const int hout = int(ph >> 63) - int(mh >> 63);
    ph = (ph << 1) | (hin > 0 ? 1 : 0);
    mh = (mh << 1) | neg;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    return hout;
}

// Diagonals k = j - i from low to high of an n x m matrix (row i, column j).
struct DiagonalBand {
    int64_t low = std::numeric_limits<int64_t>::min() / 4;
    int64_t high = std::numeric_limits<int64_t>::max() / 4;

    static DiagonalBand whole() { return {}; }
    bool holds(uint64_t i, uint64_t j) const {
        const int64_t k = int64_t(j) - int64_t(i);
        return k >= low && k <= high;
    }
    // The band of the same cells in the matrix of both sequences reversed:
    // cell (i, j) is (n - i, m - j) there.
    DiagonalBand reversed(uint64_t n, uint64_t m) const {
        const int64_t delta = int64_t(m) - int64_t(n);
        return {delta - high, delta - low};
    }
    // The first and last interior row (1 .. n) of anti-diagonal d, i + j = d,
    // inside the band: rows with d - high <= 2i <= d - low.  Empty when
    // first > last.
    uint64_t first_row(uint64_t d, uint64_t m) const {
        uint64_t first = std::max<uint64_t>(1, d > m ? d - m : 0);
        const int64_t x = int64_t(d) - high;
        if (x > 0)
            first = std::max<uint64_t>(first, uint64_t(x + 1) / 2);
        return first;
    }
    uint64_t last_row(uint64_t d, uint64_t n) const {
        const int64_t y = int64_t(d) - low;
        if (y < 0)
            return 0;
        return std::min<uint64_t>(std::min<uint64_t>(n, d - 1), uint64_t(y) / 2);
    }
    // Cells of row i inside the matrix and the band: columns lo .. hi.
    // Empty (lo > hi) when the row has none.
    std::pair<uint64_t, uint64_t> columns(uint64_t i, uint64_t m) const {
        const int64_t lo = std::max<int64_t>(0, int64_t(i) + low);
        const int64_t hi = std::min<int64_t>(int64_t(m), int64_t(i) + high);
        if (hi < lo)
            return {1, 0};
        return {uint64_t(lo), uint64_t(hi)};
    }
    // Cells of the (n + 1) x (m + 1) matrix inside the band, in closed form:
    // diagonal k holds min(n, m - k) - max(0, -k) + 1 cells, linear in k
    // between the breaks 0 and m - n.
    unsigned __int128 cells(uint64_t n, uint64_t m) const {
        const int64_t a = std::max<int64_t>(low, -int64_t(n));
        const int64_t b = std::min<int64_t>(high, int64_t(m));
        auto length = [&](int64_t k) {
            return std::min<int64_t>(int64_t(n), int64_t(m) - k) - std::max<int64_t>(0, -k) + 1;
        };
        // The sum of the lengths over [x, y], one linear piece.
        auto piece = [&](int64_t x, int64_t y) -> unsigned __int128 {
            if (x > y)
                return 0;
            return (unsigned __int128)(length(x) + length(y)) * uint64_t(y - x + 1) / 2;
        };
        const int64_t delta = int64_t(m) - int64_t(n);
        const int64_t b1 = std::min<int64_t>(0, delta), b2 = std::max<int64_t>(0, delta);
        return piece(a, std::min(b, b1)) + piece(std::max(a, b1 + 1), std::min(b, b2)) +
               piece(std::max(a, b2 + 1), b);
    }
};

// The band of an n x m global alignment for a floor <= the optimal score,
// or no value when the bound cannot narrow it (a positive gap, or
// smax - 2 gap <= 0, where every diagonal has the same bound).  Two
// diagonals at least, so that every anti-diagonal has a cell.
inline std::optional<DiagonalBand> optimal_band(uint64_t n, uint64_t m, int64_t match,
                                                int64_t mismatch, int64_t gap, int64_t floor) {
    if (gap > 0)
        return std::nullopt;
    const __int128 smax = std::max(match, mismatch);
    const __int128 slope = smax - 2 * __int128(gap);
    if (slope <= 0)
        return std::nullopt;
    const int64_t delta = int64_t(m) - int64_t(n);
    const __int128 top = __int128(std::min(n, m)) * smax +
                         __int128(delta < 0 ? -delta : delta) * __int128(gap);
    const __int128 room = top > floor ? (top - floor) / slope : 0;
    const int64_t extra = int64_t(std::min<__int128>(room, __int128(n + m + 2)));
    DiagonalBand band{std::min<int64_t>(0, delta) - extra, std::max<int64_t>(0, delta) + extra};
    band.low = std::max<int64_t>(band.low, -int64_t(n));
    band.high = std::min<int64_t>(band.high, int64_t(m));
    if (band.high == band.low) {
        if (band.high < int64_t(m))
            ++band.high;
        else
            --band.low;
    }
    return band;
}

// Diagonals within `extra` of [min(0, m - n), max(0, m - n)]: the cheap
// first band whose end score gives a floor of the optimal score.
inline DiagonalBand probe_band(uint64_t n, uint64_t m, int64_t extra) {
    const int64_t delta = int64_t(m) - int64_t(n);
    return {std::max<int64_t>(-int64_t(n), std::min<int64_t>(0, delta) - extra),
            std::min<int64_t>(int64_t(m), std::max<int64_t>(0, delta) + extra)};
}

// The value a cell outside the band holds: adding a gap of at most 0 gives
// the minimum of T, below every real alignment's score (the width rule
// keeps those strictly inside T).  A positive gap never has a band (its
// fills write the value only where a border cell overwrites it).
template <class T>
inline T outside_value(T gap) {
    constexpr T lowest = std::numeric_limits<T>::min();
    return gap <= 0 ? T(int64_t(lowest) - int64_t(gap)) : lowest;
}

// The number of set bits, in baseline instructions (no popcnt, and no
// call into the compiler's helper in the inner loops).
inline int64_t bit_count(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int64_t((x * 0x0101010101010101ull) >> 56);
}

template <class T>
inline T wrap_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) + U(b)));
}

// k x gap in T; every border value is the score of a k-column gap, which the
// width rule keeps inside T.
template <class T>
inline T border(uint64_t k, T gap) {
    using U = std::make_unsigned_t<T>;
    return T(U(k * uint64_t(int64_t(gap))));
}

// Row n of the global matrix by anti-diagonals, cells outside `band` at
// outside_value (the whole band: the full matrix).  Diagonal d is kept with
// its boundary cells, rows max(0, d - m) .. min(n, d), so that every
// interior cell reads its three neighbours as contiguous loads from the two
// diagonals before it.  Cell (n, d - n) is the entry n - lo of diagonal d;
// row[j] is written for the cells of row n inside the band (and row[0]).
// n, m >= 1.  query and reversed are padded with `lanes` values and the
// buffers hold min(n, m) + 1 + lanes cells each: the last vector of a
// diagonal runs past its last cell, into slots that the next diagonal reads
// only after they are rewritten (the outside neighbour and the border
// cells) or never.
template <class T, template <class> class Ops>
QV_SIMD_TARGET void banded_last_row(const T *query, uint64_t n, const T *reversed, uint64_t m,
                                    T match, T mismatch, T gap, DiagonalBand band, T *older,
                                    T *old, T *cur, T *row) {
    using V = Ops<T>;
    static_assert(DiagonalVectorOps<V>, "an anti-diagonal ops type misses a member");
    using vec = typename V::vector;
    constexpr uint64_t lanes = V::lanes;
    const vec v_match = V::broadcast(match), v_mismatch = V::broadcast(mismatch);
    const vec v_gap = V::broadcast(gap);
    const T outside = outside_value(gap);
    older[0] = 0;
    old[0] = old[1] = gap;
    row[0] = border(n, gap);
    for (uint64_t d = 2; d <= n + m; ++d) {
        const uint64_t lo = d > m ? d - m : 0;
        const uint64_t lo1 = d - 1 > m ? d - 1 - m : 0;
        const uint64_t lo2 = d - 2 > m ? d - 2 - m : 0;
        const uint64_t first = band.first_row(d, m), last = band.last_row(d, n);
        for (uint64_t i = first; i <= last; i += lanes) {
            const vec diag = V::load_unaligned(older + (i - 1 - lo2));
            const vec up = V::load_unaligned(old + (i - 1 - lo1));
            const vec left = V::load_unaligned(old + (i - lo1));
            const vec q = V::load_unaligned(query + (i - 1));
            const vec t = V::load_unaligned(reversed + (m - d + i));
            const vec s = V::select_equal(q, t, v_match, v_mismatch);
            vec h = V::max(V::add(up, v_gap), V::add(left, v_gap));
            V::store_unaligned(cur + (i - lo), V::max(h, V::add(diag, s)));
        }
        // The neighbours the next diagonal reads just outside the band, then
        // the boundary cells (exact either way), after the vectors, which
        // may have run over them.
        if (first >= lo + 1)
            cur[first - 1 - lo] = outside;
        if (last + 1 <= std::min(n, d) && last + 1 >= lo)
            cur[last + 1 - lo] = outside;
        if (lo == 0)
            cur[0] = border(d, gap);
        if (d <= n)
            cur[d - lo] = border(d, gap);
        if (d > n && band.holds(n, d - n))
            row[d - n] = cur[n - lo];
        T *spare = older;
        older = old;
        old = cur;
        cur = spare;
    }
}

// The same row in row order, for bands a few vectors wide: row i computes
// its band columns only.  Cell (i, j) reads the cell above when it is in
// row i - 1's band (the one just right of that band is set to
// outside_value first), the cell on the left when it is in row i's band,
// and the diagonal one, which always is.  row holds m + 1 cells; on return
// row[j] is meaningful inside the band of row n.
template <class T, class Symbols>
void banded_rows(const Symbols &q, uint64_t n, const Symbols &s, uint64_t m, T match, T mismatch,
                 T gap, DiagonalBand band, T *row) {
    const T outside = outside_value(gap);
    const auto [lo0, hi0] = band.columns(0, m);
    for (uint64_t j = lo0; j <= hi0; ++j)
        row[j] = border(j, gap);
    uint64_t hi_prev = hi0;
    for (uint64_t i = 1; i <= n; ++i) {
        const auto [lo, hi] = band.columns(i, m);
        if (hi_prev + 1 <= m)
            row[hi_prev + 1] = outside;
        hi_prev = hi;
        if (hi < lo)
            continue;
        const uint8_t a = q[i - 1];
        uint64_t j = lo;
        T diag, left = outside;
        if (j == 0) {
            diag = row[0];
            left = row[0] = border(i, gap);
            j = 1;
        } else {
            diag = row[j - 1];
        }
        for (; j <= hi; ++j) {
            const T up = row[j];
            const T h = std::max(wrap_add(up, gap), wrap_add(left, gap));
            left = row[j] = std::max(h, wrap_add(diag, a == s[j - 1] ? match : mismatch));
            diag = up;
        }
    }
}

// The 64-row blocks of a unit-cost column over a band: the match masks of
// the query's own symbols, [symbol][block] (one more row, all zero, for a
// target symbol the query lacks), and the blocks of column j's rows inside
// the band.
struct UnitBlocks {
    uint64_t n, blocks;
    DiagonalBand band;
    int16_t slot[256];
    std::vector<uint64_t> masks;

    template <class Symbols>
    UnitBlocks(const Symbols &q, uint64_t n, DiagonalBand band)
        : n(n), blocks((n + 63) / 64), band(band) {
        std::fill(std::begin(slot), std::end(slot), int16_t(-1));
        uint64_t alphabet = 0;
        for (uint64_t i = 0; i < n; ++i)
            if (slot[q[i]] < 0)
                slot[q[i]] = int16_t(alphabet++);
        masks.assign((alphabet + 1) * blocks, 0);
        for (uint64_t i = 0; i < n; ++i)
            masks[uint64_t(slot[q[i]]) * blocks + i / 64] |= uint64_t(1) << (i % 64);
    }
    // The match masks of a target symbol, one word per block.
    const uint64_t *eq_row(uint8_t symbol) const {
        const int16_t c = slot[symbol];
        return masks.data() + (c < 0 ? masks.size() - blocks : uint64_t(c) * blocks);
    }
    // The first and last block of the rows of column j inside the band.
    uint64_t first_block(uint64_t j) const {
        const int64_t r = int64_t(j) - band.high;
        return r <= 1 ? uint64_t(0) : std::min<uint64_t>(blocks - 1, (uint64_t(r) - 1) / 64);
    }
    uint64_t last_block(uint64_t j) const {
        const int64_t r = std::min<int64_t>(int64_t(n), int64_t(j) - band.low);
        return r <= 1 ? uint64_t(0) : (uint64_t(r) - 1) / 64;
    }
};

// Unit costs (match 0, mismatch and gap -1): H = -D, D the edit distance,
// whose columns change by -1, 0 or +1 from row to row.  The same row n as
// banded_rows, 64 rows per word: each target column is a step of the
// bit-parallel recurrence over the blocks of rows that the band reaches,
// a block's two words holding the +1 and -1 steps of its rows.  A block
// entering the band at the bottom starts from +1 steps (the cell above plus
// a deletion), the block row just above the first one from the cell on its
// left plus an insertion: real alignments' values, at least the distance,
// so the band's argument holds (linear_band.hpp's header).  row holds
// m + 1 cells; on return row[j] is meaningful inside the band of row n.
template <class T, class Symbols>
void unit_banded_rows(const Symbols &q, uint64_t n, const Symbols &s, uint64_t m,
                      DiagonalBand band, T *row) {
    const UnitBlocks unit(q, n, band);
    const uint64_t blocks = unit.blocks;
    std::vector<uint64_t> pv(blocks, ~uint64_t(0)), mv(blocks, 0);
    const uint64_t last_bits = n % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (n % 64)) - 1;
    // The sum of the steps of blocks [from, to) of the current column.
    auto steps = [&](uint64_t from, uint64_t to) {
        int64_t sum = 0;
        for (uint64_t b = from; b < to; ++b)
            sum += bit_count(pv[b]) - bit_count(mv[b]);
        return sum;
    };
    uint64_t bf = unit.first_block(0), bl = unit.last_block(0);
    int64_t base = int64_t(64 * bf);  // D(64 bf, j): column 0 is D(i, 0) = i
    if (band.holds(n, 0))
        row[0] = border(n, T(-1));
    for (uint64_t j = 1; j <= m; ++j) {
        const uint64_t nf = unit.first_block(j), nl = std::max(bl, unit.last_block(j));
        if (nf == 0) {
            base = int64_t(j);
        } else {
            base += steps(bf, nf) + 1;
        }
        for (uint64_t b = bl + 1; b <= nl; ++b) {
            pv[b] = ~uint64_t(0);
            mv[b] = 0;
        }
        bf = std::max(bf, nf);
        bl = nl;
        const uint64_t *const eq_row = unit.eq_row(s[j - 1]);
        int hin = 1;  // row 0, or the row above the band
        for (uint64_t b = bf; b <= bl; ++b) {
            hin = unit_block_step(eq_row[b], pv[b], mv[b], hin);
        }
        if (bl == blocks - 1 && band.holds(n, j)) {
            const int64_t d = base + steps(bf, bl) +
                              bit_count(pv[bl] & last_bits) -
                              bit_count(mv[bl] & last_bits);
            row[j] = T(-d);
        }
    }
}

// Whether the scores are the unit costs of the edit distance.
template <class T>
inline bool unit_costs(T match, T mismatch, T gap) {
    return match == 0 && mismatch == -1 && gap == -1;
}

// The banded H(n, m) of the pair (query, target as channel ids): a real
// alignment's score, so at most the optimal one, and equal to it when the
// band holds an optimal alignment.  n, m >= 1.
template <class T, template <class> class Ops>
T banded_end_score(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m, T match,
                   T mismatch, T gap, DiagonalBand band) {
    if (unit_costs(match, mismatch, gap)) {
        std::vector<T> row(m + 1);
        const TokenRange qs{query, 0, n, false}, ts{target, 0, m, false};
        unit_banded_rows(qs, n, ts, m, band, row.data());
        return row[m];
    }
    constexpr uint64_t lanes = Ops<T>::lanes;
    std::vector<T> q(n + lanes), r(m + lanes);
    std::copy(query, query + n, q.begin());
    std::reverse_copy(target, target + m, r.begin());
    const uint64_t cells = std::min(n, m) + 1 + lanes;
    std::vector<T> buffers(3 * cells), row(m + 1);
    banded_last_row<T, Ops>(q.data(), n, r.data(), m, match, mismatch, gap, band, buffers.data(),
                            buffers.data() + cells, buffers.data() + 2 * cells, row.data());
    return row[m];
}

// Half-width beyond |n - m| of the probe band: max(n, m) / 32 within
// 4 .. 64 diagonals.
inline int64_t probe_diagonals(uint64_t n, uint64_t m) {
    return int64_t(std::clamp<uint64_t>(std::max(n, m) / 32, 4, 64));
}

// A floor of the optimal score of the pair and its band, or no value when
// the full matrix serves as well: the bound cannot narrow the band, the
// pair is small, or the band keeps more than 3/5 of the cells.  The floor
// is the end score of the probe band.  n, m >= 1.
template <class T, template <class> class Ops>
std::optional<std::pair<int64_t, DiagonalBand>> floor_and_band(const uint8_t *query, uint64_t n,
                                                               const uint8_t *target, uint64_t m,
                                                               T match, T mismatch, T gap) {
    constexpr uint64_t lanes = Ops<T>::lanes;
    const unsigned __int128 full = (unsigned __int128)(n + 1) * (m + 1);
    // Beyond 2^47 cells no matrix is ever filled: the caller's size check
    // answers first, with nothing spent here.
    if (n < 2 * lanes || m < 2 * lanes || full < (uint64_t(1) << 14) ||
        full > (unsigned __int128)(uint64_t(1) << 47))
        return std::nullopt;
    if (!optimal_band(n, m, int64_t(match), int64_t(mismatch), int64_t(gap), int64_t(0)))
        return std::nullopt;
    const DiagonalBand probe = probe_band(n, m, probe_diagonals(n, m));
    if (probe.cells(n, m) * 4 > full)
        return std::nullopt;
    const int64_t floor =
        int64_t(banded_end_score<T, Ops>(query, n, target, m, match, mismatch, gap, probe));
    const std::optional<DiagonalBand> band =
        optimal_band(n, m, int64_t(match), int64_t(mismatch), int64_t(gap), floor);
    if (!band || band->cells(n, m) * 5 > full * 3)
        return std::nullopt;
    return std::pair{floor, *band};
}

// The band of a global full-matrix traceback of the pair.
template <class T, template <class> class Ops>
std::optional<DiagonalBand> traceback_band(const uint8_t *query, uint64_t n, const uint8_t *target,
                                           uint64_t m, T match, T mismatch, T gap) {
    if (const auto fb = floor_and_band<T, Ops>(query, n, target, m, match, mismatch, gap))
        return fb->second;
    return std::nullopt;
}

// The floor that starts a banded divide and conquer of the pair.
template <class T, template <class> class Ops>
std::optional<int64_t> divide_floor(const uint8_t *query, uint64_t n, const uint8_t *target,
                                    uint64_t m, T match, T mismatch, T gap) {
    if (const auto fb = floor_and_band<T, Ops>(query, n, target, m, match, mismatch, gap))
        return fb->first;
    return std::nullopt;
}

}  // namespace linear_band

QV_NAMESPACE_END
