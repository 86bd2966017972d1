// Affine-gap (Gotoh) CIGAR operations in bounded memory: a forward pass keeps
// the H and F rows of every P-th query row, and the walk recomputes one block
// of at most P rows at a time into a small direction block, from the end
// cell upwards, carrying its gap state across blocks.
//
// P grows with the query length, P = max(16, ceil(sqrt(n))): the checkpoints
// then take about 2 x sizeof(T) x (m + 1) x sqrt(n) bytes and a block P x
// (m + 1) bytes, O((m + 1) x sqrt(n)) in all, whatever the target length.
// The walk and its text do not depend on P.
//
// Include the build's backend header first (see hirschberg.hpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "traceback/affine_diagonals.hpp"
#include "traceback/local_window.hpp"
#include "traceback/path_records.hpp"
#include "traceback/token_range.hpp"

QV_NAMESPACE_BEGIN

// ceil(sqrt(n)) in integers.
inline uint64_t ceil_sqrt(uint64_t n) {
    uint64_t r = uint64_t(std::sqrt(double(n)));
    while (r > 0 && r * r >= n && (r - 1) * (r - 1) >= n) --r;
    while (r * r < n) ++r;
    return r;
}

// The H and F rows of query rows 0, P, 2P, ..., floor(n / P) x P.
template <class T>
struct CheckpointRows {
    uint64_t interval;
    uint64_t slot_count;
    uint64_t row_length;
    std::vector<T> score_rows;
    std::vector<T> deletion_gap_rows;

    CheckpointRows(uint64_t n, uint64_t m)
        : interval(std::max<uint64_t>(16, ceil_sqrt(n))),
          slot_count(n / interval + 1),
          row_length(m + 1),
          score_rows(checked_product(slot_count, row_length)),
          deletion_gap_rows(score_rows.size()) {
        // The direction block of a walk holds P rows of the same length.
        (void)checked_product(interval, row_length);
    }
    T *h(uint64_t slot) { return score_rows.data() + slot * row_length; }
    T *f(uint64_t slot) { return deletion_gap_rows.data() + slot * row_length; }
};

namespace checkpoint_detail {

// Row 0 of both modes.
template <class T, bool global>
inline void first_row(uint64_t m, const Scores<T> &p, T *h, T *f) {
    h[0] = 0;
    f[0] = kMinusInf<T>;
    for (uint64_t j = 1; j <= m; ++j) {
        h[j] = global ? border_gap(j, p) : T(0);
        f[j] = kMinusInf<T>;
    }
}

}  // namespace checkpoint_detail

// The forward pass: fills the checkpoints and returns the end cell, the
// first cell in row-major order with the largest positive score (local), or
// {H(n, m), n, m} (global).
template <class T, template <class> class Ops, bool global>
CellScore<T> affine_checkpoint_pass(const uint8_t *query, uint64_t n, const uint8_t *target,
                                    uint64_t m, T match, T mismatch, T gap_open, T gap_extend,
                                    CheckpointRows<T> &rows) {
    using namespace checkpoint_detail;
    const Scores<T> p{match, mismatch, gap_open, gap_extend};
    std::vector<T> h_top(m + 1), f_top(m + 1);
    first_row<T, global>(m, p, h_top.data(), f_top.data());
    std::copy(h_top.begin(), h_top.end(), rows.h(0));
    std::copy(f_top.begin(), f_top.end(), rows.f(0));
    CellScore<T> best;
    T global_end = h_top[m];
    if (n == 0)
        return global ? CellScore<T>{global_end, 0, m} : best;
    const uint64_t interval = rows.interval;
    sweep_row_strips<T, Ops, global>(
        query, n, target, m, p, h_top, f_top,
        [&](uint64_t r0, uint64_t d, uint64_t lo, uint64_t hi, const T *h, const T *f,
            T top) __attribute__((always_inline)) {
            // Checkpoint rows crossing this diagonal, column 0 included.
            const uint64_t from = r0 + std::max<uint64_t>(lo, 1);
            for (uint64_t i = (from + interval - 1) / interval * interval; i <= r0 + hi;
                 i += interval) {
                rows.h(i / interval)[d - (i - r0)] = h[i - r0 - lo];
                rows.f(i / interval)[d - (i - r0)] = f[i - r0 - lo];
            }
            if constexpr (!global)
                window_detail::offer_diagonal(best, d, lo, hi, h, top, r0);
        });
    global_end = h_top[m];
    if constexpr (global)
        best = {global_end, n, m};
    return best;
}

// The walk from the end cell, emitting the letters from the end of the
// alignment towards its start through emit(letter).  Each block of rows
// b + 1 .. min(n, b + P) is recomputed from the checkpoint of row b once;
// the state (in H, in a deletion gap, in an insertion gap) carries across
// blocks, so a gap that straddles a block boundary stays one run.
template <class T, template <class> class Ops, bool global, class Emit>
void affine_checkpoint_walk(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                            T match, T mismatch, T gap_open, T gap_extend,
                            CheckpointRows<T> &rows, uint64_t i, uint64_t j, Emit &&emit) {
    using namespace checkpoint_detail;
    const Scores<T> p{match, mismatch, gap_open, gap_extend};
    const uint64_t interval = rows.interval, width = m + 1;
    enum class State { h, d, e } state = State::h;
    std::vector<uint8_t> block;
    const std::vector<T> rt = reversed_lanes<T>(target, m);
    for (;;) {
        if (i == 0 || j == 0) {
            if constexpr (global) {
                for (; j > 0; --j) emit('I');
                for (; i > 0; --i) emit('D');
            }
            return;
        }
        const uint64_t b = (i - 1) - ((i - 1) % interval);
        const uint64_t top = std::min(n, b + interval);
        block.resize((top - b) * width);
        {
            // The walk only moves up and left, so columns past j are never
            // read: the block covers columns 0..j, the first j target symbols.
            const uint64_t band = top - b, cols = j;
            const std::vector<T> qt = query_lanes<T>(query, b, band);
            DiagonalBuffers<T> buf(std::min(band, cols) + 1);
            // Plain locals, so that the byte stores below cannot make the
            // compiler reload them for every cell.
            uint8_t *const out = block.data();
            const uint64_t stride = width;
            affine_band_sweep<T, Ops, global, true>(
                qt.data(), band, rt.data() + (m - cols), cols, p, b, rows.h(b / interval), rows.f(b / interval),
                buf, [&](uint64_t d, uint64_t lo, uint64_t hi, const T *, const T *,
                         const T *code, T) {
                    if (d >= 1 && d <= band) {
                        T h, f;
                        row_border<T, global>(b + d, p, h, f, out[(d - 1) * stride]);
                    }
                    const uint64_t first = std::max<uint64_t>(lo, 1), last = std::min(hi, d - 1);
                    uint8_t *cell = out + (first - 1) * stride + (d - first);
                    for (uint64_t k = first; k <= last; ++k, cell += stride - 1)
                        *cell = uint8_t(code[k - lo]);
                });
        }
        while (i > b) {
            const uint8_t d = block[(i - b - 1) * width + j];
            if (state == State::h) {
                switch (d & 3) {
                    case 0: return;
                    case 1:
                        emit(query[i - 1] == target[j - 1] ? '=' : 'X');
                        --i;
                        --j;
                        break;
                    case 2: state = State::d; break;
                    default: state = State::e; break;
                }
            } else {
                // One gap column: a deletion steps up, an insertion left; the
                // gap closes at the border or where its byte does not extend.
                const bool deletion = state == State::d;
                uint64_t &along = deletion ? i : j;
                emit(deletion ? 'D' : 'I');
                --along;
                if (along == 0 || !(d & (deletion ? 4 : 8)))
                    state = State::h;
            }
            if (!global && j == 0)
                return;
        }
        if (i == 0 && j == 0)
            return;
    }
}

// The CIGAR text of the affine alignment.  Local (global = false): the
// first cell in row-major order with the best score ends it; empty for an
// empty side or no positive cell.  Global: from (0, 0) to (n, m).
template <class T, template <class> class Ops, bool global>
std::string affine_checkpointed_traceback(const uint8_t *query, uint64_t n,
                                          const uint8_t *target, uint64_t m, T match,
                                          T mismatch, T gap_open, T gap_extend) {
    if (!global && (n == 0 || m == 0))
        return std::string();
    CheckpointRows<T> rows(n, m);
    const CellScore<T> end = affine_checkpoint_pass<T, Ops, global>(
        query, n, target, m, match, mismatch, gap_open, gap_extend, rows);
    if (global ? n == 0 && m == 0 : end.score < 1)
        return std::string();
    OpRuns runs = make_op_runs();
    affine_checkpoint_walk<T, Ops, global>(query, n, target, m, match, mismatch, gap_open,
                                           gap_extend, rows, end.query_end, end.target_end,
                                           [&](char c) { push_op(runs, c); });
    return format_cigar_runs(runs);
}

QV_NAMESPACE_END
