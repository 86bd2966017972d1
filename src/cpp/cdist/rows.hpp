// Rows of the all-pairs comparisons: one byte query against a run of byte
// targets under one scorer id.  Rows create no Python object and take no
// lock, so worker threads run them with the interpreter lock released.
// Every length is at most 256 (the front ends check it before any row).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "cdist_runtime/workers.hpp"
#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Targets handed to one kernel call at most; rows check their guard before
// each call.
inline constexpr uint64_t kRowChunk = 1024;

// Jaro-Winkler parameters of a call (id 7).
struct PrefixParams {
    double weight = 0.1;
    double threshold = 0.7;
    uint64_t cap = 4;
};

// A query block, its tile of counts and the normalized values of its
// distances (cdist/rows.cpp).
struct BlockScratch;

// Per-worker buffers, reused across rows.
struct RowScratch {
    RowScratch();
    ~RowScratch();
    RowScratch(const RowScratch &other);
    RowScratch &operator=(const RowScratch &) = delete;

    std::vector<int64_t> distances;
    std::vector<int64_t> cutoffs;
    std::vector<double> similarities;
    // The query blocks of the matrix rows: positions of each length class
    // and the block's buffers.
    std::vector<uint64_t> positions;
    std::unique_ptr<BlockScratch> block;
    // The identity order of block_similarities.
    std::vector<uint64_t> identity;
};

// Integer-valued ids 0, 2, 4, 8, 10: out[j] = the distance of the query to
// target j.  False when the guard stopped the row early.
bool distance_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                  const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                  int64_t *out, RowScratch &scratch, RowGuard &guard);

// Float-valued ids 1, 3, 5, 6, 7, 9, 11: out[j] = the similarity.  With a
// cutoff c > 0 (ids 1, 3, 5 only) a value below c may be replaced by another
// value below c; every value at or above c is exact.
bool similarity_row(int32_t scorer, const uint8_t *query, uint64_t lq,
                    const uint8_t *const *data, const uint64_t *lengths, uint64_t count,
                    const PrefixParams &prefix, double cutoff, double *out, RowScratch &scratch,
                    RowGuard &guard);

// The largest similarity that `scorer` can give a pair of these lengths,
// computed by the same expressions as the values themselves, so that no
// value exceeds it by a rounding: a pair is pruned only when the bound is
// below what it must reach.  NaN means "no bound" (never prune).
double length_upper_bound(int32_t scorer, uint64_t lq, uint64_t lt, const PrefixParams &prefix);

// The rows of one all-pairs matrix, computed a run of query positions at a
// time.  Position p stands for query row order[p].  Cell (i, j) is query i
// against target j; when `same`, the targets are the queries, t_data and
// t_length list them by position (t_data[p] is query order[p]'s), position p
// computes the pairs with the positions after it and writes each cell and
// its mirror, and the diagonal is left alone.  Every other cell is written
// exactly once.
struct MatrixRows {
    int32_t scorer = 0;
    PrefixParams prefix;
    const uint8_t *const *q_data = nullptr;
    const uint64_t *q_length = nullptr;
    const uint64_t *order = nullptr;
    const uint8_t *const *t_data = nullptr;
    const uint64_t *t_length = nullptr;
    uint64_t n_t = 0;
    bool same = false;
    int64_t *int_cells = nullptr;   // the integer matrix, or null
    double *float_cells = nullptr;  // the float matrix, or null
};

// Whether `scorer` runs its short queries in query blocks (ids 0, 1, 2, 3,
// 6, 7, 8, 9; not 6 and 7 on the portable build).
bool block_scorer(int32_t scorer);

// Whether the value of every pair (a, b) under `scorer` is that of (b, a)
// bit for bit (the edit distances and their normalized forms, ids 0 to 5
// and 8 to 11), so that a symmetric call may take its positions in any
// order.
bool symmetric_scorer(int32_t scorer);

// Length class of a query under the block scorers: 0 for the empty query,
// 1 to 4 for the lanes of 8, 16, 32 and 64 bits, 5 above 64 bytes.
// Positions sorted by class fill whole blocks.
unsigned block_class(uint64_t lq);
inline constexpr unsigned kBlockClasses = 6;

// Computes positions p0 .. p1 - 1; false when the guard stopped it.  `order`
// must be the identity for a scorer other than the block scorers, and for a
// symmetric call under a scorer that is not symmetric.
bool matrix_rows(const MatrixRows &m, uint64_t p0, uint64_t p1, RowScratch &scratch,
                 RowGuard &guard);

// Whether a row of `scorer` with a query of lq bytes runs in the query
// blocks of block_similarities (lengths 1 to 64 under a block scorer).
inline bool block_row(int32_t scorer, uint64_t lq) {
    return block_scorer(scorer) && lq >= 1 && lq <= 64;
}

// Cells that a worker's block_similarities buffer holds at most: the rows
// of one call are n_rows_cap / n_t at most, so it stays in the caches' reach.
inline constexpr uint64_t kBlockRowCells = uint64_t(1) << 20;

// Rows of a unit of the rows that block_similarities scores at once, for
// n_q queries against n_t targets on `workers` workers: about a quarter of
// a worker's share, at least a vector of the shortest queries, at most 256
// and at most what the buffer takes.
uint64_t block_unit_rows(uint64_t n_q, uint64_t n_t, uint64_t workers);

// Similarities of n float-valued queries (block_row each) against n_t
// targets by the query blocks: out[i x n_t + j] for query i and target j,
// the values of similarity_row without a cutoff.  False when the guard
// stopped it.
bool block_similarities(int32_t scorer, const PrefixParams &prefix, const uint8_t *const *q_data,
                        const uint64_t *q_length, uint64_t n, const uint8_t *const *t_data,
                        const uint64_t *t_length, uint64_t n_t, double *out,
                        RowScratch &scratch, RowGuard &guard);

// The rows of a unit that the query blocks take, scored at once.  Rows are
// positions p0 .. p1 - 1; position p has query query_of(p) and its first
// column at p + 1 when `same`, else at 0.  A row joins the block when
// block_row takes its query and a column is left.
struct QueryBlock {
    static constexpr uint64_t kNone = ~uint64_t(0);
    std::vector<const uint8_t *> data;
    std::vector<uint64_t> lengths;
    std::vector<uint64_t> slot;  // per row of the unit: its block index, or kNone
    std::vector<double> out;
    uint64_t base = 0;  // the first column of the block's scores
    uint64_t columns = 0;

    // False when the guard stopped it.
    template <class QueryOf>
    bool score(int32_t scorer, const PrefixParams &prefix, const uint8_t *const *q_data,
               const uint64_t *q_length, QueryOf query_of, bool same, uint64_t p0, uint64_t p1,
               const uint8_t *const *t_data, const uint64_t *t_length, uint64_t n_t,
               RowScratch &scratch, RowGuard &guard) {
        base = n_t;
        data.clear();
        lengths.clear();
        slot.assign(size_t(p1 - p0), kNone);
        for (uint64_t p = p0; p < p1; ++p) {
            const uint64_t q = query_of(p);
            const uint64_t lq = q_length[q];
            const uint64_t start = same ? p + 1 : 0;
            if (!block_row(scorer, lq) || start >= n_t) continue;
            base = std::min(base, start);
            slot[size_t(p - p0)] = data.size();
            data.push_back(q_data[q]);
            lengths.push_back(lq);
        }
        columns = n_t - base;
        if (data.empty()) return true;
        out.resize(data.size() * size_t(columns));
        return block_similarities(scorer, prefix, data.data(), lengths.data(), data.size(),
                                  t_data + base, t_length + base, columns, out.data(), scratch,
                                  guard);
    }

    // The scores of the row at block index sl: column j at [j - base].
    const double *scores(uint64_t sl) const { return out.data() + sl * columns; }
};

QV_NAMESPACE_END
