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
#include "metrics/multi_target.hpp"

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
    uint64_t t_longest = 256;  // at least every target length (hit scans)
    bool same = false;
    int64_t *int_cells = nullptr;   // the integer matrix, or null
    double *float_cells = nullptr;  // the float matrix, or null
    // Block scorers: a unit's short queries all in the lanes of its longest
    // one, in position order (symmetric calls), rather than each in the
    // lanes of its length class.
    bool runs = false;
    // `order` is the identity (positions are rows).
    bool identity_order = false;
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

// Computes columns c0 .. c1 - 1 of positions p0 .. p1 - 1 (of those a
// symmetric position computes, the ones after it); false when the guard
// stopped it.  `order`
// must be the identity for a scorer other than the block scorers, and for a
// symmetric call under a scorer that is not symmetric.
bool matrix_rows(const MatrixRows &m, uint64_t p0, uint64_t p1, uint64_t c0, uint64_t c1,
                 RowScratch &scratch, RowGuard &guard);

// Whether a row of `scorer` with a query of lq bytes runs in the query
// blocks of block_similarities (lengths 1 to 64 under a block scorer).
inline bool block_row(int32_t scorer, uint64_t lq) {
    return block_scorer(scorer) && lq >= 1 && lq <= 64;
}

// length_upper_bound of a query of lq bytes against a row's targets: for a
// row of more columns than there are target lengths (every target is at
// most 256 bytes), a table of each length's bound, looked up per target.
struct LengthBounds {
    double at[257];
    bool table = false;
    int32_t scorer = 0;
    uint64_t lq = 0;
    PrefixParams prefix;

    void fill(int32_t s, uint64_t q, const PrefixParams &p, uint64_t columns) {
        scorer = s;
        lq = q;
        prefix = p;
        table = columns > 256;
        if (table)
            for (uint64_t lt = 0; lt <= 256; ++lt) at[lt] = length_upper_bound(s, q, lt, p);
    }
    double operator()(uint64_t lt) const {
        return table ? at[lt] : length_upper_bound(scorer, lq, lt, prefix);
    }
};

// The targets of a run of at most kRowChunk columns that pass a pruning
// test, gathered for one call of a one-to-many row kernel: the memory of a
// row stays the same at every number of targets.
struct Candidates {
    Candidates()
        : data(size_t(kRowChunk)), length(size_t(kRowChunk)), column(size_t(kRowChunk)),
          out(size_t(kRowChunk)) {}
    std::vector<const uint8_t *> data;
    std::vector<uint64_t> length;
    std::vector<uint64_t> column;
    std::vector<double> out;
    size_t count = 0;

    // Columns c0 .. c1 - 1 (at most kRowChunk) for which keep(length) holds.
    template <class Keep>
    void gather(const uint8_t *const *t_data, const uint64_t *t_length, uint64_t c0,
                uint64_t c1, Keep keep) {
        count = 0;
        for (uint64_t c = c0; c < c1; ++c) {
            const uint64_t lt = t_length[c];
            if (!keep(lt)) continue;
            data[count] = t_data[c];
            length[count] = lt;
            column[count] = c;
            ++count;
        }
    }
};

// Rows of a unit of the rows that the hit scans of cdist_top_k and
// cdist_above_threshold take at once, for n_q queries on `workers`
// workers: about a quarter of a worker's share, at least a vector of the
// shortest queries, at most 256, whatever the number of targets (a scan
// keeps no row of scores).
uint64_t block_unit_rows(uint64_t n_q, uint64_t workers);

// The cells of a unit's block rows that may still be hits, found by the
// query blocks a tile of targets at a time, each cell tested as it leaves
// its tile: no row of scores is kept.  Position p of the unit (p0 <= p <
// p1, query m.order[p], columns from p + 1 when m.same, else from 0) is a
// block row when block_row takes its query and a column is left.
struct UnitHits {
    struct Hit {
        uint64_t column;
        double score;
        uint32_t row;  // p - p0
    };
    // Hits a unit lists at most: past them the scan ends after its tile and
    // the rows it left go on one at a time (bind_top_k.cpp, bind_threshold.cpp).
    static constexpr size_t kMaxHits = size_t(1) << 14;
    // A heap of k hits wants each row's own k-th best to prune: up to this k.
    static constexpr uint64_t kMaxTracked = 1024;
    static constexpr uint64_t kNotBlock = ~uint64_t(0);

    // What a cell must be to be listed.  Threshold: score >= threshold.
    // Ranked (a heap of k): a NaN, or a score above both the heap's root
    // (when it was full at the start of the unit: roots only rise) and the
    // row's own k-th best listed so far (which every row of one worker has
    // offered before any later cell; ones equal to 1.0 left out of the
    // count when `untracked_ones`, since duplicates may be dropped).
    struct Filter {
        bool ranked = false;
        double threshold = 0.0;
        uint64_t k = 0;
        bool heap_full = false;
        double root = 0.0;
        bool untracked_ones = false;
    };

    // Per unit row: the first column the lists leave to the one-to-many
    // kernels (the range's end when the row was scanned to it), or
    // kNotBlock for a row that the blocks do not take.
    std::vector<uint64_t> resume;
    // The hits of unit row r in column order: hits[first[r] .. first[r + 1]).
    std::vector<Hit> hits;
    std::vector<uint32_t> first;

    // Scratch of the scan.
    std::vector<Hit> found;
    std::vector<uint32_t> fill;
    std::vector<uint64_t> positions;
    std::vector<double> best[query_block::kMaxLanes];
};

// Fills `out` for columns c0 .. c1 - 1 of positions p0 .. p1 - 1 (at most
// 2^32 of them) of `m` (m.int_cells and m.float_cells unused).  False when
// the guard stopped it.
bool scan_unit_hits(const MatrixRows &m, uint64_t p0, uint64_t p1, uint64_t c0, uint64_t c1,
                    const UnitHits::Filter &filter, UnitHits &out, RowScratch &scratch,
                    RowGuard &guard);

QV_NAMESPACE_END
