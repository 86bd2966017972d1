// The global traceback with unit costs (match 0, mismatch and gap -1, so
// H = -D with D the edit distance) over a band that holds every optimal
// alignment, bit-parallel: each target column is a step of the 64-rows-per-
// word recurrence over the blocks of rows the band reaches, and the column
// keeps each block's +1 and -1 step words and the distance at the block's
// top row.  The walk from (n, m) rebuilds any distance of a kept block with
// two bit counts and takes, as the full fill's direction bytes do, the first
// of diagonal, deletion, insertion whose candidate equals the cell.  Kept
// values outside the band belong to real alignments (at least the
// distance), so the walk chooses as the full fill does (linear_band.hpp).
// Scalar code only: it runs on every build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "traceback/linear_band.hpp"

QV_NAMESPACE_BEGIN

namespace linear_band {

struct UnitBandTrace {
    int64_t distance = 0;  // D(n, m)
    std::string ops;       // alignment order
};

// n, m >= 1; the band holds every optimal alignment.
inline UnitBandTrace unit_band_traceback(const uint8_t *query, uint64_t n, const uint8_t *target,
                                         uint64_t m, DiagonalBand band) {
    const UnitBlocks unit(query, n, band);
    const uint64_t blocks = unit.blocks;
    // Column j keeps blocks first[j] .. last[j] from offset[j] on.
    std::vector<uint64_t> first(m + 1), last(m + 1), offset(m + 2);
    {
        uint64_t bl = unit.last_block(0);
        first[0] = unit.first_block(0);
        last[0] = bl;
        for (uint64_t j = 1; j <= m; ++j) {
            first[j] = std::max(first[j - 1], unit.first_block(j));
            bl = std::max(bl, unit.last_block(j));
            last[j] = bl;
        }
        offset[0] = 0;
        for (uint64_t j = 0; j <= m; ++j)
            offset[j + 1] = offset[j] + (last[j] + 1 - first[j]);
    }
    std::vector<uint64_t> kept_pv(offset[m + 1]), kept_mv(offset[m + 1]);
    std::vector<int64_t> kept_top(offset[m + 1]);
    std::vector<uint64_t> pv(blocks, ~uint64_t(0)), mv(blocks, 0);
    auto keep = [&](uint64_t j, int64_t top) {
        for (uint64_t b = first[j], k = offset[j]; b <= last[j]; ++b, ++k) {
            kept_pv[k] = pv[b];
            kept_mv[k] = mv[b];
            kept_top[k] = top;
            top += bit_count(pv[b]) - bit_count(mv[b]);
        }
    };
    // Column 0: D(i, 0) = i.
    keep(0, int64_t(64 * first[0]));
    for (uint64_t j = 1; j <= m; ++j) {
        const uint64_t bf = first[j], bl = last[j];
        // D(64 bf, j): row 0, else the kept value on the left plus an
        // insertion.
        int64_t base;
        if (bf == 0) {
            base = int64_t(j);
        } else {
            const uint64_t k = offset[j - 1] + (bf - first[j - 1]);
            base = bf <= last[j - 1] ? kept_top[k] + 1
                                     : kept_top[offset[j] - 1] +
                                           bit_count(kept_pv[offset[j] - 1]) -
                                           bit_count(kept_mv[offset[j] - 1]) +
                                           1;
        }
        for (uint64_t b = last[j - 1] + 1; b <= bl; ++b) {
            pv[b] = ~uint64_t(0);
            mv[b] = 0;
        }
        const uint64_t *const eq_row = unit.eq_row(target[j - 1]);
        int hin = 1;
        for (uint64_t b = bf; b <= bl; ++b) {
            hin = unit_block_step(eq_row[b], pv[b], mv[b], hin);
        }
        keep(j, base);
    }
    constexpr int64_t kUnknown = std::numeric_limits<int64_t>::max();
    // D(r, j) from column j's kept blocks; kUnknown where it keeps none.
    auto at = [&](uint64_t r, uint64_t j) -> int64_t {
        if (j == 0)
            return int64_t(r);
        if (r == 0)
            return int64_t(j);
        const uint64_t b = (r - 1) / 64;
        if (b < first[j] || b > last[j])
            return kUnknown;
        const uint64_t k = offset[j] + (b - first[j]);
        const uint64_t mask = (r - 1) % 64 == 63 ? ~uint64_t(0) : (uint64_t(2) << ((r - 1) % 64)) - 1;
        return kept_top[k] + bit_count(kept_pv[k] & mask) -
               bit_count(kept_mv[k] & mask);
    };
    UnitBandTrace out;
    out.distance = at(n, m);
    std::string &ops = out.ops;
    ops.reserve(n + m);
    uint64_t i = n, j = m;
    int64_t here = out.distance;
    while (i > 0 && j > 0) {
        if (!band.holds(i, j) || here == kUnknown)
            throw std::logic_error("banded traceback left its band");
        const int64_t diag = at(i - 1, j - 1);
        const bool same = query[i - 1] == target[j - 1];
        if (diag != kUnknown && diag + (same ? 0 : 1) == here) {
            ops.push_back(same ? '=' : 'X');
            --i;
            --j;
            here = diag;
            continue;
        }
        const int64_t up = at(i - 1, j);
        if (up != kUnknown && up + 1 == here) {
            ops.push_back('D');
            --i;
            here = up;
            continue;
        }
        ops.push_back('I');
        --j;
        here = at(i, j);
    }
    ops.append(i, 'D');
    ops.append(j, 'I');
    std::reverse(ops.begin(), ops.end());
    return out;
}

}  // namespace linear_band

QV_NAMESPACE_END
