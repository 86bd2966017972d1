// Rows of the all-pairs comparisons over the build's multi-target kernels
// and the single-pair byte kernels.
#include "cdist/rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "cdist_runtime/scorer_id.hpp"
#include "metrics/hamming.hpp"
#include "metrics/jaro.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/true_damerau.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Pairs scored one at a time by a quadratic program between two guard
// checks: a 256 x 256 table each, so a stop is seen within milliseconds.
constexpr uint64_t kPairChunk = 64;

// Runs chunk(begin, n) over the row's targets in runs of at most `step`,
// checking the guard before each run.
template <class Chunk>
bool chunked(uint64_t count, RowGuard &guard, Chunk &&chunk, uint64_t step = kRowChunk) {
    for (uint64_t begin = 0; begin < count; begin += step) {
        if (guard.abandon()) return false;
        chunk(begin, std::min(step, count - begin));
    }
    return true;
}

using namespace scorer_id;

// Whether `metric` (a distance id) runs one pair at a time by a quadratic
// program.  Levenshtein, OSA and Indel run their multi-target kernels (one
// or several words of query) at every query length up to 256.
bool pairwise(int32_t metric) { return metric == true_damerau_levenshtein; }

// Distances of ids 0, 2, 8 (and of the edit similarities); cutoffs may be
// null.  An empty query is at distance lt from every target.
void edit_distances(int32_t metric, const uint8_t *q, uint64_t lq, const uint8_t *const *data,
                    const uint64_t *lengths, uint64_t n, const int64_t *cutoffs, int64_t *out) {
    if (lq == 0) {
        for (uint64_t j = 0; j < n; ++j) out[j] = int64_t(lengths[j]);
        return;
    }
    switch (metric) {
    case levenshtein:
        levenshtein_simd::levenshtein_multi(q, lq, data, lengths, n, cutoffs, out);
        return;
    case damerau_levenshtein:
        levenshtein_simd::osa_multi(q, lq, data, lengths, n, cutoffs, out);
        return;
    case indel:
        levenshtein_simd::indel_multi(q, lq, data, lengths, n, out);
        return;
    case true_damerau_levenshtein:
        for (uint64_t j = 0; j < n; ++j)
            out[j] = int64_t(true_damerau_distance(q, size_t(lq), data[j], size_t(lengths[j])));
        return;
    default:  // hamming: every length equals lq
        for (uint64_t j = 0; j < n; ++j)
            out[j] = int64_t(hamming_distance_bytes(q, data[j], size_t(lq)));
        return;
    }
}

// The Jaro-Winkler value of a pair of Jaro similarity s.  A NaN threshold
// compares false and boosts.
double winkler_boost(const PrefixParams &prefix, double s, const uint8_t *q, uint64_t lq,
                     const uint8_t *t, uint64_t lt) {
    if (prefix.threshold > s) return s;
    const uint64_t l = common_prefix_length(q, size_t(lq), t, size_t(lt), prefix.cap);
    return std::fma(double(l) * prefix.weight, 1.0 - s, s);
}

// Distance bound of a cutoff c in (0, 1] for a pair whose normalizing length
// is m: floor(m x (1 - c) + 1e-9), 0 from c = 1 on.
int64_t cutoff_distance(double c, uint64_t m) {
    if (c >= 1.0 || m == 0) return 0;
    return int64_t(uint64_t(std::fma(double(m), 1.0 - c, 1e-9)));
}

}  // namespace

bool distance_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                  const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                  int64_t *out, RowScratch &scratch, RowGuard &guard) {
    return chunked(
        count, guard,
        [&](uint64_t b, uint64_t n) {
            edit_distances(scorer, query, lq, data + b, lengths + b, n, nullptr, out + b);
        },
        pairwise(scorer) ? kPairChunk : kRowChunk);
}

bool similarity_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                    const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                    const PrefixParams &prefix, double cutoff, double *out, RowScratch &scratch,
                    RowGuard &guard) {
    // A NaN or non-positive cutoff is none.
    const bool has_cutoff = cutoff > 0.0;
    if (is_jaro(scorer)) {
        return chunked(count, guard, [&](uint64_t b, uint64_t n) {
            const uint64_t longest = *std::max_element(lengths + b, lengths + b + n);
            jaro_multi(query, size_t(lq), data + b, lengths + b, size_t(n), size_t(longest),
                       out + b);
            if (scorer != jaro_winkler) return;
            for (uint64_t j = b; j < b + n; ++j)
                out[j] = winkler_boost(prefix, out[j], query, lq, data[j], lengths[j]);
        });
    }
    if (scratch.distances.size() < std::min(count, kRowChunk))
        scratch.distances.resize(std::min(count, kRowChunk));
    int64_t *d = scratch.distances.data();
    // Ids 1 and 3 hand a cutoff to the kernel, which may stop early on a
    // target past its bound and report it as bound + 1.
    const bool kernel_cutoff = has_cutoff && lq >= 1 &&
                               (scorer == levenshtein_normalized ||
                                scorer == damerau_levenshtein_normalized);
    if (kernel_cutoff && scratch.cutoffs.size() < std::min(count, kRowChunk))
        scratch.cutoffs.resize(std::min(count, kRowChunk));
    const int32_t metric = distance_of(scorer);
    return chunked(count, guard, [&](uint64_t b, uint64_t n) {
        const uint8_t *const *td = data + b;
        const uint64_t *tl = lengths + b;
        switch (scorer) {
        case levenshtein_normalized:
        case damerau_levenshtein_normalized:
        case true_damerau_levenshtein_normalized: {
            const int64_t *cutoffs = nullptr;
            if (kernel_cutoff) {
                for (uint64_t j = 0; j < n; ++j)
                    scratch.cutoffs[j] = cutoff_distance(cutoff, std::max(lq, tl[j]));
                cutoffs = scratch.cutoffs.data();
            }
            edit_distances(metric, query, lq, td, tl, n, cutoffs, d);
            for (uint64_t j = 0; j < n; ++j)
                out[b + j] = normalize_by_longer(uint64_t(d[j]), lq, tl[j]);
            return;
        }
        case hamming_normalized:
            edit_distances(hamming, query, lq, td, tl, n, nullptr, d);
            for (uint64_t j = 0; j < n; ++j) out[b + j] = normalize_hamming(uint64_t(d[j]), lq);
            return;
        default:  // indel_normalized
            edit_distances(indel, query, lq, td, tl, n, nullptr, d);
            for (uint64_t j = 0; j < n; ++j)
                out[b + j] = normalize_indel(uint64_t(d[j]), lq, tl[j]);
            return;
        }
    }, pairwise(metric) ? kPairChunk : kRowChunk);
}

double length_upper_bound(int32_t scorer, uint64_t lq, uint64_t lt, const PrefixParams &prefix) {
    const uint64_t lo = std::min(lq, lt), hi = std::max(lq, lt);
    switch (scorer) {
    case levenshtein_normalized:
    case damerau_levenshtein_normalized:
    case true_damerau_levenshtein_normalized:
        // Every edit distance is at least the length difference.
        return normalize_by_longer(hi - lo, hi, 0);
    case indel_normalized:
        return normalize_indel(hi - lo, lq, lt);
    case hamming_normalized:
        return lq == lt ? 1.0 : 0.0;
    case jaro:
    case jaro_winkler: {
        // At most `lo` matches and no transposition.
        double b;
        if (hi == 0)
            b = 1.0;
        else if (lo == 0)
            b = 0.0;
        else
            b = jaro_from_counts(lo, 0, lq, lt);
        if (scorer == jaro) return b;
        // The boost s + (l x w) x (1 - s) never exceeds b when w <= 0; for
        // 0 <= L x w <= 1 it grows with s and l, so b boosted with the
        // longest countable prefix bounds it, give or take the rounding that
        // 1e-9 covers.  Other weights (NaN, infinities, L x w > 1) prune
        // nothing.
        if (!std::isfinite(prefix.weight)) return std::numeric_limits<double>::quiet_NaN();
        if (prefix.weight < 0.0) return b;
        const double lw = double(std::min(lo, prefix.cap)) * prefix.weight;
        if (!(lw <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
        return std::fma(lw, 1.0 - b, b) + 1e-9;
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

RowScratch::RowScratch() = default;
RowScratch::~RowScratch() = default;
// A copy starts with empty buffers of its own.
RowScratch::RowScratch(const RowScratch &) {}

bool block_scorer(int32_t scorer) {
    switch (scorer) {
    case levenshtein: case levenshtein_normalized: case damerau_levenshtein:
    case damerau_levenshtein_normalized: case indel: case indel_normalized: return true;
    case jaro: case jaro_winkler: return !kPortableTier;
    default: return false;
    }
}

bool symmetric_scorer(int32_t scorer) { return !is_jaro(scorer); }

unsigned block_class(uint64_t lq) {
    if (lq == 0) return 0;
    if (lq <= 8) return 1;
    if (lq <= 16) return 2;
    if (lq <= 32) return 3;
    if (lq <= 64) return 4;
    return 5;
}

namespace {

// Rows of one length class below which a query block costs more than the
// one-to-many kernels on the same targets (a block's step serves every
// lane, used or not; the one-to-many kernels put a target in each lane),
// as measured on each road: the matrix rows, the ranked scans of
// cdist_top_k (whose one-to-many rows offer every cell) and the threshold
// scans (whose one-to-many rows skip the targets of lengths that cannot
// reach the threshold).
enum class Road { matrix, ranked, threshold };
size_t min_block_rows(int32_t scorer, Road road) {
    if (is_jaro(scorer)) return 4;
    if (road == Road::ranked) return 1;
    if (distance_of(scorer) == indel) return road == Road::matrix ? 1 : 2;
    return 2;
}

// Targets of one kernel call of a query block: its tile of counts stays in
// the first-level cache beside the block's table.
constexpr uint64_t kBlockTile = 64;

}  // namespace

struct BlockScratch {
    query_block::Block block;
    // Two vectors per target (the Jaro counts take both).
    alignas(64) uint8_t tile[2 * kBlockTile * query_block::kMaxVectorBytes];
    // A symmetric call's tile of cells on its way to their mirrors: cell
    // bits of lane l and target k at mirror[k][l], lane l's first target
    // and its matrix row.
    alignas(64) uint64_t mirror[kBlockTile][query_block::kMaxLanes];
    uint64_t mirror_k0[query_block::kMaxLanes];
    uint64_t mirror_row[query_block::kMaxLanes];
    // A symmetric unit in the identity order (triangle_blocks): the lanes'
    // cells stay in their rows, whose mirrors are read back from there.
    bool mirror_runs = false;
    // The blocks of a symmetric unit, built once and run tile by tile, and
    // its positions by length class.
    std::vector<query_block::Block> blocks;
    std::vector<uint64_t> grouped;
    // normalized[n (n + 1) / 2 + d] = the similarity of distance d at
    // normalizing length n (max(m, n), or m + n for Indel), for n up to
    // `built` - 1: the very expressions of the one-to-many functions,
    // computed once per worker.
    std::vector<double> normalized;
    uint64_t built = 0;

    void normalize_up_to(int32_t scorer, uint64_t n_max) {
        if (n_max < built) return;
        normalized.resize(size_t((n_max + 1) * (n_max + 2) / 2));
        for (uint64_t n = built; n <= n_max; ++n)
            for (uint64_t d = 0; d <= n; ++d)
                normalized[size_t(n * (n + 1) / 2 + d)] =
                    scorer == indel_normalized ? normalize_indel(d, n, 0)
                                               : normalize_by_longer(d, n, 0);
        built = n_max + 1;
    }
};

namespace {

// The similarity of distance d between lengths lq and lt (float edit ids).
inline double normalized_value(const double *normalized, int32_t scorer, uint64_t d,
                               uint64_t lq, uint64_t lt) {
    const uint64_t len = scorer == indel_normalized ? lq + lt : std::max(lq, lt);
    return normalized[len * (len + 1) / 2 + d];
}

// The distance of lane l (query length lq) to target k of a tile of counts
// (lanes of type U), the target lt long.
template <class U>
inline uint64_t tile_distance(int32_t metric, const uint8_t *tile, uint64_t k, size_t l,
                              uint64_t lq, uint64_t lt) {
    // Targets this long may have wrapped an edit-distance count.
    constexpr uint64_t wraps = sizeof(U) == 8 ? ~uint64_t(0) : uint64_t(1) << (8 * sizeof(U));
    U c;
    std::memcpy(&c, tile + k * query_block::kVectorBytes + l * sizeof(U), sizeof(U));
    if (metric == indel) return lq + lt - 2 * uint64_t(c);
    if (lt < wraps) return c;
    const uint64_t lo = lt > lq ? lt - lq : lq - lt;
    return lo + uint64_t(U(c - U(lo)));
}

// The Jaro or Jaro-Winkler value of lane l (query q, lq long) against
// target k of a tile of Jaro counts, by the closing formula and the boost
// of similarity_row.
template <class U>
inline double tile_jaro(int32_t scorer, const PrefixParams &prefix, const uint8_t *tile,
                        uint64_t k, size_t l, const uint8_t *q, uint64_t lq, const uint8_t *t,
                        uint64_t lt) {
    const size_t vb = query_block::kVectorBytes;
    U matches, mismatches;
    std::memcpy(&matches, tile + 2 * k * vb + l * sizeof(U), sizeof(U));
    std::memcpy(&mismatches, tile + (2 * k + 1) * vb + l * sizeof(U), sizeof(U));
    const double s =
        matches == 0 ? 0.0 : jaro_from_counts(matches, uint64_t(mismatches) / 2, lq, lt);
    return scorer == jaro_winkler ? winkler_boost(prefix, s, q, lq, t, lt) : s;
}

// Cell (r, c) and, when symmetric, its mirror from distance d of query r
// (length lq) to the target in column c (length lt).
struct CellWriter {
    const MatrixRows &m;
    const double *normalized = nullptr;

    void operator()(uint64_t r, uint64_t c, int64_t d, uint64_t lq, uint64_t lt) const {
        const uint64_t n = m.n_t;
        if (m.int_cells) {
            m.int_cells[r * n + c] = d;
            if (m.same) m.int_cells[c * n + r] = d;
            return;
        }
        const double v = normalized_value(normalized, m.scorer, uint64_t(d), lq, lt);
        m.float_cells[r * n + c] = v;
        if (m.same) m.float_cells[c * n + r] = v;
    }
};

// Columns [c0, c1) of one position by the one-to-many kernels (the empty and
// the long queries).
bool single_position(const MatrixRows &m, int32_t metric, uint64_t p, uint64_t c0, uint64_t c1,
                     RowScratch &scratch, RowGuard &guard) {
    const uint64_t r = m.order[p];
    const uint64_t start = std::max(c0, m.same ? p + 1 : 0);
    if (start >= c1) return true;
    const uint64_t count = c1 - start;
    if (is_jaro(m.scorer)) {
        if (scratch.similarities.size() < count) scratch.similarities.resize(count);
        double *v = scratch.similarities.data();
        if (!similarity_row(m.scorer, m.q_data[r], m.q_length[r], m.t_data + start,
                            m.t_length + start, count, m.prefix, 0.0, v, scratch, guard))
            return false;
        const uint64_t n = m.n_t;
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t c = m.same ? m.order[start + k] : start + k;
            m.float_cells[r * n + c] = v[k];
            if (m.same) m.float_cells[c * n + r] = v[k];
        }
        return true;
    }
    if (scratch.distances.size() < count) scratch.distances.resize(count);
    int64_t *d = scratch.distances.data();
    if (!distance_row(metric, m.q_data[r], m.q_length[r], m.t_data + start, m.t_length + start,
                      count, d, scratch, guard))
        return false;
    const CellWriter write{m, scratch.block->normalized.data()};
    const uint64_t lq = m.q_length[r];
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t t = start + k;
        write(r, m.same ? m.order[t] : t, d[k], lq, m.t_length[t]);
    }
    return true;
}

// The cells of a tile of counts (lanes of type U): lane l against targets
// t0 .. t0 + n - 1.
// The cells of lane l's tile targets t0 + k0 .. t0 + n - 1 in row r:
// value(k) gives a cell (int64 or double, 8 bytes).  A symmetric call keeps
// them for write_mirrors.
template <class Value>
inline void write_lane(const MatrixRows &m, BlockScratch &bs, size_t l, uint64_t r, uint64_t t0,
                       uint64_t k0, uint64_t n, Value value) {
    uint8_t *row = m.int_cells ? reinterpret_cast<uint8_t *>(m.int_cells + r * m.n_t)
                               : reinterpret_cast<uint8_t *>(m.float_cells + r * m.n_t);
    if (!m.same) {
        for (uint64_t k = k0; k < n; ++k) {
            const auto v = value(k);
            static_assert(sizeof(v) == 8);
            std::memcpy(row + 8 * (t0 + k), &v, 8);
        }
        return;
    }
    bs.mirror_k0[l] = k0;
    bs.mirror_row[l] = r;
    if (bs.mirror_runs) {
        // Positions are rows (the identity order): the cells stay in the
        // row, where write_mirrors reads them back while they are cached.
        for (uint64_t k = k0; k < n; ++k) {
            const auto v = value(k);
            std::memcpy(row + 8 * (t0 + k), &v, 8);
        }
        return;
    }
    const uint64_t *column = m.order + t0;
    uint64_t(*mirror)[query_block::kMaxLanes] = bs.mirror;
    for (uint64_t k = k0; k < n; ++k) {
        const auto v = value(k);
        std::memcpy(row + 8 * column[k], &v, 8);
        std::memcpy(&mirror[k][l], &v, 8);
    }
}

// A symmetric call's mirrors of one tile, target by target: each target's
// matrix row receives the tile's lanes at once.
void write_mirrors(const MatrixRows &m, const BlockScratch &bs, uint64_t t0, uint64_t n) {
    uint8_t *cells = m.int_cells ? reinterpret_cast<uint8_t *>(m.int_cells)
                                 : reinterpret_cast<uint8_t *>(m.float_cells);
    const size_t used = bs.block.used;
    const uint64_t n_t = m.n_t;
    for (uint64_t k = 0; k < n; ++k) {
        uint8_t *row = cells + 8 * m.order[t0 + k] * n_t;
        const uint64_t *lane = bs.mirror[k];
        for (size_t l = 0; l < used; ++l)
            if (k >= bs.mirror_k0[l]) std::memcpy(row + 8 * bs.mirror_row[l], lane + l, 8);
    }
}

template <class U>
void write_tile(const MatrixRows &m, int32_t metric, BlockScratch &bs,
                const query_block::Block &block, const uint64_t *pos, uint64_t t0, uint64_t n) {
    const double *normalized = bs.normalized.data();
    for (size_t l = 0; l < block.used; ++l) {
        const uint64_t p = pos[l];
        const uint64_t lq = block.query_length[l];
        // Symmetric: only the positions after p.
        const uint64_t k0 = m.same && p + 1 > t0 ? std::min(n, p + 1 - t0) : 0;
        if (m.int_cells) {
            write_lane(m, bs, l, m.order[p], t0, k0, n, [&](uint64_t k) {
                return int64_t(tile_distance<U>(metric, bs.tile, k, l, lq, m.t_length[t0 + k]));
            });
        } else {
            write_lane(m, bs, l, m.order[p], t0, k0, n, [&](uint64_t k) {
                const uint64_t lt = m.t_length[t0 + k];
                return normalized_value(normalized, m.scorer,
                                        tile_distance<U>(metric, bs.tile, k, l, lq, lt), lq, lt);
            });
        }
    }
}

// The Jaro or Jaro-Winkler cells of a tile of counts, by the closing
// formula and the boost of similarity_row.
template <class U>
void write_jaro_tile(const MatrixRows &m, BlockScratch &bs, const query_block::Block &block,
                     const uint64_t *pos, uint64_t t0, uint64_t n) {
    for (size_t l = 0; l < block.used; ++l) {
        const uint64_t p = pos[l];
        const uint8_t *q = block.query[l];
        const uint64_t lq = block.query_length[l];
        const uint64_t k0 = m.same && p + 1 > t0 ? std::min(n, p + 1 - t0) : 0;
        write_lane(m, bs, l, m.order[p], t0, k0, n, [&](uint64_t k) {
            const uint64_t t = t0 + k;
            return tile_jaro<U>(m.scorer, m.prefix, bs.tile, k, l, q, lq, m.t_data[t],
                                m.t_length[t]);
        });
    }
}

// Columns [c0, c1) of positions of one length class in blocks of the
// class's lanes.
bool block_positions(const MatrixRows &m, int32_t metric, unsigned bits, const uint64_t *pos,
                     size_t n_pos, uint64_t c0, uint64_t c1, RowScratch &scratch,
                     RowGuard &guard) {
    const size_t lanes = query_block::lanes(bits);
    BlockScratch &bs = *scratch.block;
    const uint8_t *queries[query_block::kMaxLanes];
    uint64_t lengths[query_block::kMaxLanes];
    for (size_t b = 0; b < n_pos; b += lanes) {
        const size_t used = std::min(lanes, n_pos - b);
        uint64_t first = c1;
        for (size_t l = 0; l < used; ++l) {
            const uint64_t r = m.order[pos[b + l]];
            queries[l] = m.q_data[r];
            lengths[l] = m.q_length[r];
            first = std::min(first, m.same ? pos[b + l] + 1 : 0);
        }
        first = std::max(first, c0);
        if (first >= c1) continue;
        bs.mirror_runs = false;
        query_block::build(bs.block, bits, queries, lengths, used);
        for (uint64_t t0 = first; t0 < c1; t0 += kBlockTile) {
            if (guard.abandon()) return false;
            const uint64_t n = std::min(kBlockTile, c1 - t0);
            if (is_jaro(m.scorer)) {
                query_block::jaro_counts(bs.block, m.t_data + t0, m.t_length + t0, size_t(n),
                                         bs.tile);
                switch (bits) {
                case 8: write_jaro_tile<uint8_t>(m, bs, bs.block, pos + b, t0, n); break;
                case 16: write_jaro_tile<uint16_t>(m, bs, bs.block, pos + b, t0, n); break;
                case 32: write_jaro_tile<uint32_t>(m, bs, bs.block, pos + b, t0, n); break;
                default: write_jaro_tile<uint64_t>(m, bs, bs.block, pos + b, t0, n); break;
                }
            } else {
                query_block::counts(metric, bs.block, m.t_data + t0, m.t_length + t0,
                                    size_t(n), bs.tile);
                switch (bits) {
                case 8: write_tile<uint8_t>(m, metric, bs, bs.block, pos + b, t0, n); break;
                case 16: write_tile<uint16_t>(m, metric, bs, bs.block, pos + b, t0, n); break;
                case 32: write_tile<uint32_t>(m, metric, bs, bs.block, pos + b, t0, n); break;
                default: write_tile<uint64_t>(m, metric, bs, bs.block, pos + b, t0, n); break;
                }
            }
            if (m.same) write_mirrors(m, bs, t0, n);
        }
    }
    return true;
}

// The mirrors of one tile of a symmetric unit in the identity order, whose
// rows rows[0 .. n_rows) rise: target t0 + k receives cell (r, t0 + k) of
// every row r < t0 + k (the rows that have reached it, a prefix), read back
// from the rows, as one run of its own row where the rows are consecutive.
// The next tile's runs are fetched meanwhile: they lie a row apart, a stride
// that no prefetcher follows.
void unit_mirrors(const MatrixRows &m, const uint64_t *rows, size_t n_rows, uint64_t t0,
                  uint64_t n) {
    uint8_t *cells = m.int_cells ? reinterpret_cast<uint8_t *>(m.int_cells)
                                 : reinterpret_cast<uint8_t *>(m.float_cells);
    const uint64_t n_t = m.n_t;
    const bool consecutive = rows[n_rows - 1] == rows[0] + (n_rows - 1);
    if (consecutive) {
        const uint64_t next_end = std::min(n_t, t0 + 2 * n);
        for (uint64_t t = t0 + n; t < next_end; ++t) {
            const uint8_t *line = cells + 8 * (t * n_t + rows[0]);
            for (size_t b = 0; b < 8 * n_rows; b += 64) __builtin_prefetch(line + b, 1, 2);
        }
    }
    size_t reached = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const uint64_t c = t0 + k;
        while (reached < n_rows && rows[reached] < c) ++reached;
        uint8_t *row = cells + 8 * c * n_t;
        const uint8_t *source = cells + 8 * c;
        if (consecutive) {
            uint8_t *run = row + 8 * rows[0];
            const uint8_t *from = source + 8 * rows[0] * n_t;
            for (size_t j = 0; j < reached; ++j) std::memcpy(run + 8 * j, from + 8 * j * n_t, 8);
        } else {
            for (size_t j = 0; j < reached; ++j)
                std::memcpy(row + 8 * rows[j], source + 8 * rows[j] * n_t, 8);
        }
    }
}

// Tiles of a symmetric unit's blocks between two rounds of its mirrors.
constexpr uint64_t kTriangleGroup = 4;

// Columns [c0, c1) of a symmetric unit's positions pos[0 .. n_pos) in the
// identity order (rising; every length class 1 to 4), each class in blocks
// of its own lanes: every block runs on a tile before the next tile, so that
// the tile's mirrors go out for the whole unit at once, runs of hundreds of
// cells rather than of a block's lanes.
bool triangle_blocks(const MatrixRows &m, int32_t metric, const uint64_t *pos, size_t n_pos,
                     uint64_t c0, uint64_t c1, RowScratch &scratch, RowGuard &guard) {
    BlockScratch &bs = *scratch.block;
    // The positions by class, rising within a class.
    std::vector<uint64_t> &grouped = bs.grouped;
    grouped.clear();
    struct Run {
        unsigned bits;
        size_t begin, used;
    };
    Run runs[256];
    size_t n_blocks = 0;
    for (unsigned c = 1; c + 1 < kBlockClasses; ++c) {
        const unsigned bits = 4u << c;
        const size_t lanes = query_block::lanes(bits);
        const size_t begin = grouped.size();
        for (size_t j = 0; j < n_pos; ++j)
            if (block_class(m.q_length[pos[j]]) == c) grouped.push_back(pos[j]);
        for (size_t b = begin; b < grouped.size(); b += lanes)
            runs[n_blocks++] = {bits, b, std::min(lanes, grouped.size() - b)};
    }
    if (bs.blocks.size() < n_blocks) bs.blocks.resize(n_blocks);
    const uint8_t *queries[query_block::kMaxLanes];
    uint64_t lengths[query_block::kMaxLanes];
    for (size_t b = 0; b < n_blocks; ++b) {
        for (size_t l = 0; l < runs[b].used; ++l) {
            queries[l] = m.q_data[grouped[runs[b].begin + l]];
            lengths[l] = m.q_length[grouped[runs[b].begin + l]];
        }
        query_block::build(bs.blocks[b], runs[b].bits, queries, lengths, runs[b].used);
    }
    bs.mirror_runs = true;
    const bool jaro = is_jaro(m.scorer);
    // Tiles a few at a time: each block writes a few tiles of its rows in a
    // row, then the group's mirrors go out (the unit's cells of the group
    // stay in the second-level cache meanwhile).
    const uint64_t group = kBlockTile * kTriangleGroup;
    for (uint64_t g0 = std::max(c0, pos[0] + 1); g0 < c1; g0 += group) {
        if (guard.abandon()) return false;
        const uint64_t g1 = std::min(c1, g0 + group);
        for (size_t b = 0; b < n_blocks; ++b) {
            for (uint64_t t0 = g0; t0 < g1; t0 += kBlockTile) {
                const uint64_t n = std::min(kBlockTile, g1 - t0);
                const uint64_t *block_pos = grouped.data() + runs[b].begin;
                // Its first row reaches no target of this tile yet.
                if (block_pos[0] + 1 >= t0 + n) continue;
                const query_block::Block &block = bs.blocks[b];
                if (jaro) {
                    query_block::jaro_counts(block, m.t_data + t0, m.t_length + t0, size_t(n),
                                             bs.tile);
                    switch (runs[b].bits) {
                    case 8: write_jaro_tile<uint8_t>(m, bs, block, block_pos, t0, n); break;
                    case 16: write_jaro_tile<uint16_t>(m, bs, block, block_pos, t0, n); break;
                    case 32: write_jaro_tile<uint32_t>(m, bs, block, block_pos, t0, n); break;
                    default: write_jaro_tile<uint64_t>(m, bs, block, block_pos, t0, n); break;
                    }
                } else {
                    query_block::counts(metric, block, m.t_data + t0, m.t_length + t0, size_t(n),
                                        bs.tile);
                    switch (runs[b].bits) {
                    case 8: write_tile<uint8_t>(m, metric, bs, block, block_pos, t0, n); break;
                    case 16: write_tile<uint16_t>(m, metric, bs, block, block_pos, t0, n); break;
                    case 32: write_tile<uint32_t>(m, metric, bs, block, block_pos, t0, n); break;
                    default: write_tile<uint64_t>(m, metric, bs, block, block_pos, t0, n); break;
                    }
                }
            }
        }
        for (uint64_t t0 = g0; t0 < g1; t0 += kBlockTile)
            unit_mirrors(m, pos, n_pos, t0, std::min(kBlockTile, g1 - t0));
    }
    return true;
}

// The rows of scorers without query blocks: one position, one row, as
// distance_row and similarity_row compute it.
bool plain_position(const MatrixRows &m, uint64_t i, uint64_t c0, uint64_t c1,
                    RowScratch &scratch, RowGuard &guard) {
    const uint64_t n_t = m.n_t;
    const uint64_t start = std::max(c0, m.same ? i + 1 : 0);
    if (start >= c1) return true;
    const uint64_t count = c1 - start;
    const uint8_t *q = m.q_data[i];
    const uint64_t lq = m.q_length[i];
    if (m.int_cells) {
        int64_t *row = m.int_cells + i * n_t;
        if (!distance_row(m.scorer, q, lq, m.t_data + start, m.t_length + start, count,
                          row + start, scratch, guard))
            return false;
        if (m.same)
            for (uint64_t j = start; j < c1; ++j) m.int_cells[j * n_t + i] = row[j];
    } else {
        double *row = m.float_cells + i * n_t;
        if (!similarity_row(m.scorer, q, lq, m.t_data + start, m.t_length + start, count,
                            m.prefix, 0.0, row + start, scratch, guard))
            return false;
        if (m.same)
            for (uint64_t j = start; j < c1; ++j) m.float_cells[j * n_t + i] = row[j];
    }
    return true;
}

}  // namespace

bool matrix_rows(const MatrixRows &m, uint64_t p0, uint64_t p1, uint64_t c0, uint64_t c1,
                 RowScratch &scratch, RowGuard &guard) {
    if (!block_scorer(m.scorer)) {
        for (uint64_t p = p0; p < p1; ++p) {
            if (guard.abandon()) return false;
            if (!plain_position(m, p, c0, c1, scratch, guard)) return false;
        }
        return true;
    }
    const int32_t metric = distance_of(m.scorer);
    if (!scratch.block) scratch.block = std::make_unique<BlockScratch>();
    if (m.float_cells && !is_jaro(m.scorer)) {
        // Normalizing lengths up to the longest query here and the longest
        // target (summed for Indel).
        uint64_t lq_max = 0, lt_max = 0;
        for (uint64_t p = p0; p < p1; ++p) lq_max = std::max(lq_max, m.q_length[m.order[p]]);
        for (uint64_t t = c0; t < c1; ++t) lt_max = std::max(lt_max, m.t_length[t]);
        scratch.block->normalize_up_to(m.scorer,
                                       m.scorer == indel_normalized ? lq_max + lt_max
                                                                    : std::max(lq_max, lt_max));
    }
    std::vector<uint64_t> &pos = scratch.positions;
    if (m.runs && m.identity_order) {
        // A symmetric unit: each length class with rows enough for a block
        // in blocks of its own lanes, the mirrors of the unit's rows written
        // together (triangle_blocks); the others one at a time.
        size_t counts[kBlockClasses] = {};
        for (uint64_t p = p0; p < p1; ++p) ++counts[block_class(m.q_length[p])];
        pos.clear();
        for (uint64_t p = p0; p < p1; ++p) {
            const unsigned c = block_class(m.q_length[p]);
            if (c == 0 || c == kBlockClasses - 1 ||
                counts[c] < min_block_rows(m.scorer, Road::matrix)) {
                if (guard.abandon()) return false;
                if (!single_position(m, metric, p, c0, c1, scratch, guard)) return false;
                continue;
            }
            pos.push_back(p);
        }
        return pos.empty() || triangle_blocks(m, metric, pos.data(), pos.size(), c0, c1,
                                              scratch, guard);
    }
    if (m.runs) {
        // The short queries in the lanes of the longest of them, in position
        // order: a block's rows are consecutive, so its mirror cells fill
        // whole lines of their rows.
        unsigned widest = 0;
        pos.clear();
        for (uint64_t p = p0; p < p1; ++p) {
            const unsigned c = block_class(m.q_length[m.order[p]]);
            if (c == 0 || c == kBlockClasses - 1) {
                if (guard.abandon()) return false;
                if (!single_position(m, metric, p, c0, c1, scratch, guard)) return false;
                continue;
            }
            widest = std::max(widest, c);
            pos.push_back(p);
        }
        if (pos.size() < min_block_rows(m.scorer, Road::matrix)) {
            for (uint64_t p : pos)
                if (guard.abandon() || !single_position(m, metric, p, c0, c1, scratch, guard))
                    return false;
            return true;
        }
        return block_positions(m, metric, 4u << widest, pos.data(), pos.size(), c0, c1, scratch,
                               guard);
    }
    // The positions grouped by class, in position order within a class.
    pos.resize(size_t(p1 - p0));
    size_t counts[kBlockClasses] = {}, starts[kBlockClasses] = {};
    for (uint64_t p = p0; p < p1; ++p) ++counts[block_class(m.q_length[m.order[p]])];
    for (unsigned c = 1; c < kBlockClasses; ++c) starts[c] = starts[c - 1] + counts[c - 1];
    size_t fill[kBlockClasses];
    std::copy(starts, starts + kBlockClasses, fill);
    for (uint64_t p = p0; p < p1; ++p) pos[fill[block_class(m.q_length[m.order[p]])]++] = p;
    for (unsigned c = 0; c < kBlockClasses; ++c) {
        if (counts[c] == 0) continue;
        if (c == 0 || c == kBlockClasses - 1 ||
            counts[c] < min_block_rows(m.scorer, Road::matrix)) {
            for (size_t k = 0; k < counts[c]; ++k) {
                if (guard.abandon()) return false;
                if (!single_position(m, metric, pos[starts[c] + k], c0, c1, scratch, guard))
                    return false;
            }
            continue;
        }
        if (!block_positions(m, metric, 4u << c, pos.data() + starts[c], counts[c], c0, c1,
                             scratch, guard))
            return false;
    }
    return true;
}

uint64_t block_unit_rows(uint64_t n_q, uint64_t workers) {
    const uint64_t quarter = n_q / (4 * std::max<uint64_t>(1, workers)) + 1;
    const uint64_t rows = std::max<uint64_t>(quarter, query_block::lanes(8));
    return std::min<uint64_t>(rows, 256);
}

namespace {

// The lanes of one block of a unit scan: each lane's row, its first
// column, and what a cell must exceed to be listed (ranked filters).
struct ScanLanes {
    uint32_t row[query_block::kMaxLanes];
    uint64_t start[query_block::kMaxLanes];
    double limit[query_block::kMaxLanes];
};

// Lists the kept cells of lane l's tile targets t0 + k0 .. t0 + n - 1, in
// column order; value(k) gives a cell's score.
template <class Value>
inline void keep_cells(const UnitHits::Filter &f, bool tracked, size_t l, uint64_t t0,
                       uint64_t k0, uint64_t n, ScanLanes &lanes, UnitHits &out, Value value) {
    const uint32_t row = lanes.row[l];
    if (!f.ranked) {
        for (uint64_t k = k0; k < n; ++k) {
            const double v = value(k);
            if (v >= f.threshold) out.found.push_back({t0 + k, v, row});
        }
        return;
    }
    double limit = lanes.limit[l];
    std::vector<double> &best = out.best[l];
    for (uint64_t k = k0; k < n; ++k) {
        const double v = value(k);
        if (!(v > limit) && !std::isnan(v)) continue;
        out.found.push_back({t0 + k, v, row});
        if (!tracked || std::isnan(v) || (f.untracked_ones && v == 1.0)) continue;
        // The row's own k best listed so far: a min-heap of their scores.
        if (best.size() < f.k) {
            best.push_back(v);
            std::push_heap(best.begin(), best.end(), std::greater<double>());
        } else {
            std::pop_heap(best.begin(), best.end(), std::greater<double>());
            best.back() = v;
            std::push_heap(best.begin(), best.end(), std::greater<double>());
        }
        if (best.size() == f.k) limit = std::max(limit, best.front());
    }
    lanes.limit[l] = limit;
}

// One tile of a block's cells through the filter (lanes of type U).
template <class U>
void scan_tile(const MatrixRows &m, int32_t metric, const BlockScratch &bs,
               const UnitHits::Filter &f, bool tracked, uint64_t t0, uint64_t n,
               ScanLanes &lanes, UnitHits &out) {
    const query_block::Block &block = bs.block;
    const bool jaro = is_jaro(m.scorer);
    for (size_t l = 0; l < block.used; ++l) {
        const uint64_t lq = block.query_length[l];
        const uint64_t start = lanes.start[l];
        const uint64_t k0 = start > t0 ? std::min(n, start - t0) : 0;
        if (jaro) {
            const uint8_t *q = block.query[l];
            keep_cells(f, tracked, l, t0, k0, n, lanes, out, [&](uint64_t k) {
                const uint64_t t = t0 + k;
                return tile_jaro<U>(m.scorer, m.prefix, bs.tile, k, l, q, lq, m.t_data[t],
                                    m.t_length[t]);
            });
        } else {
            const double *normalized = bs.normalized.data();
            keep_cells(f, tracked, l, t0, k0, n, lanes, out, [&](uint64_t k) {
                const uint64_t lt = m.t_length[t0 + k];
                return normalized_value(normalized, m.scorer,
                                        tile_distance<U>(metric, bs.tile, k, l, lq, lt), lq, lt);
            });
        }
    }
}

}  // namespace

bool scan_unit_hits(const MatrixRows &m, uint64_t p0, uint64_t p1, uint64_t c0, uint64_t c1,
                    const UnitHits::Filter &filter, UnitHits &out, RowScratch &scratch,
                    RowGuard &guard) {
    const uint64_t rows = p1 - p0;
    out.resume.assign(size_t(rows), UnitHits::kNotBlock);
    out.found.clear();
    out.hits.clear();
    out.first.assign(size_t(rows) + 1, 0);
    if (!scratch.block) scratch.block = std::make_unique<BlockScratch>();
    BlockScratch &bs = *scratch.block;
    const int32_t metric = distance_of(m.scorer);
    // Every normalizing length of a block row (a query of at most 64).
    if (!is_jaro(m.scorer))
        bs.normalize_up_to(m.scorer, m.scorer == indel_normalized ? 64 + m.t_longest
                                                    : std::max<uint64_t>(64, m.t_longest));
    const bool tracked = filter.ranked && filter.k >= 1 && filter.k <= UnitHits::kMaxTracked;
    const double base =
        filter.heap_full ? filter.root : -std::numeric_limits<double>::infinity();
    // The block rows by length class, in position order within a class.
    std::vector<uint64_t> &pos = out.positions;
    pos.clear();
    for (unsigned c = 1; c + 1 < kBlockClasses; ++c) {
        const size_t class_start = pos.size();
        for (uint64_t p = p0; p < p1; ++p) {
            const uint64_t lq = m.q_length[m.order[p]];
            if (block_class(lq) == c && block_row(m.scorer, lq) &&
                std::max(c0, m.same ? p + 1 : 0) < c1)
                pos.push_back(p);
        }
        // Too few to fill a block: the one-to-many kernels take them.
        const Road road = filter.ranked ? Road::ranked : Road::threshold;
        if (pos.size() - class_start < min_block_rows(m.scorer, road)) pos.resize(class_start);
    }
    const uint8_t *queries[query_block::kMaxLanes];
    uint64_t lengths[query_block::kMaxLanes];
    ScanLanes lanes;
    // A heap of 0 takes nothing: every block row is done, with no hits.
    if (filter.ranked && filter.k == 0) {
        for (uint64_t p : pos) out.resume[size_t(p - p0)] = c1;
        return true;
    }
    bool stopped = false;
    for (size_t b = 0; b < pos.size() && !stopped;) {
        // A block starts only below the bound: the lists hold at most the
        // bound and one tile of cells.
        if (out.found.size() >= UnitHits::kMaxHits) {
            stopped = true;
            break;
        }
        const unsigned bits = 4u << block_class(m.q_length[m.order[pos[b]]]);
        size_t used = 0;
        uint64_t first = c1;
        while (b + used < pos.size() && used < query_block::lanes(bits) &&
               (4u << block_class(m.q_length[m.order[pos[b + used]]])) == bits) {
            const uint64_t p = pos[b + used];
            const uint64_t r = m.order[p];
            queries[used] = m.q_data[r];
            lengths[used] = m.q_length[r];
            lanes.row[used] = uint32_t(p - p0);
            lanes.start[used] = std::max(c0, m.same ? p + 1 : 0);
            lanes.limit[used] = base;
            out.best[used].clear();
            out.resume[size_t(p - p0)] = c1;
            first = std::min(first, lanes.start[used]);
            ++used;
        }
        b += used;
        query_block::build(bs.block, bits, queries, lengths, used);
        for (uint64_t t0 = first; t0 < c1; t0 += kBlockTile) {
            if (guard.abandon()) return false;
            const uint64_t n = std::min(kBlockTile, c1 - t0);
            if (is_jaro(m.scorer))
                query_block::jaro_counts(bs.block, m.t_data + t0, m.t_length + t0, size_t(n),
                                         bs.tile);
            else
                query_block::counts(metric, bs.block, m.t_data + t0, m.t_length + t0, size_t(n),
                                    bs.tile);
            switch (bits) {
            case 8: scan_tile<uint8_t>(m, metric, bs, filter, tracked, t0, n, lanes, out); break;
            case 16: scan_tile<uint16_t>(m, metric, bs, filter, tracked, t0, n, lanes, out); break;
            case 32: scan_tile<uint32_t>(m, metric, bs, filter, tracked, t0, n, lanes, out); break;
            default: scan_tile<uint64_t>(m, metric, bs, filter, tracked, t0, n, lanes, out); break;
            }
            if (out.found.size() >= UnitHits::kMaxHits && t0 + n < c1) {
                // Dense hits: this block's rows go on from the next tile,
                // the later blocks' rows from their first column, one row at
                // a time.
                for (size_t l = 0; l < used; ++l)
                    out.resume[lanes.row[l]] = std::max(t0 + n, lanes.start[l]);
                stopped = true;
                break;
            }
        }
    }
    for (size_t k = 0; stopped && k < pos.size(); ++k) {
        uint64_t &resume = out.resume[size_t(pos[k] - p0)];
        if (resume == UnitHits::kNotBlock) resume = std::max(c0, m.same ? pos[k] + 1 : 0);
    }
    // The hits by row, each row's in column order (a stable counting sort).
    for (const UnitHits::Hit &h : out.found) ++out.first[h.row + 1];
    for (size_t r = 0; r < rows; ++r) out.first[r + 1] += out.first[r];
    out.hits.resize(out.found.size());
    std::vector<uint32_t> &fill = out.fill;
    fill.assign(out.first.begin(), out.first.end() - 1);
    for (const UnitHits::Hit &h : out.found) out.hits[fill[h.row]++] = h;
    return true;
}

QV_NAMESPACE_END
