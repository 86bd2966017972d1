// Full-matrix affine-gap (Gotoh) tracebacks, local and global, one cell at a
// time in row order: the direction byte of every cell of the
// (n + 1) x (m + 1) matrix, then a walk from the end cell into a sink (CIGAR
// runs or an operation string).  Templates over the cell type only: no
// vector lanes, no backend header, so every build compiles them with its
// baseline flags and they give the same record at every width.
//
//   F(i, j) = max(F(i-1, j) + extend, H(i-1, j) + open)      deletion, "D"
//   E(i, j) = max(E(i, j-1) + extend, H(i, j-1) + open)      insertion, "I"
//   H(i, j) = max(H(i-1, j-1) + s(i, j), F(i, j), E(i, j))   local: >= 0
//
// Borders.  Local: H(i, 0) = H(0, j) = 0, bytes 0.  Global: H(0, j) = open
// + (j - 1) x extend (byte 3, or 11 from j = 2), H(i, 0) = open + (i - 1) x
// extend (byte 2, or 6 from i = 2).  F of row 0 and E before column 1 are
// minus infinity (the minimum of T), to which nothing is ever added.
//
// Direction byte: bits 0-1 the source of H (0 stop, 1 diagonal, 2 F, 3 E);
// bit 2 F extends the gap above (extension >= opening, so a tie extends);
// bit 3 E extends the gap on the left.  Candidates of H win in the order
// diagonal, F, E, a later one only when strictly greater; a local cell of
// at most 0 is a stop cell.  The local end is the first cell in row-major
// order with the highest H.
//
// Cells are computed in T without overflow checks: the pair's width rule
// keeps every finite value strictly inside T, above its minimum.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "traceback/affine_cells.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

// An affine traceback's alignment as CIGAR text with its score and spans
// (the empty result: "" and all zeros).
struct AffineTraceResult : AlignmentSpan {
    std::string cigar;
};

namespace affine_traceback {

inline constexpr uint8_t kSourceBits = 3;
inline constexpr uint8_t kDeletionExtends = 4;
inline constexpr uint8_t kInsertionExtends = 8;

// The largest direction matrix a call may allocate (the user address space
// of 4-level paging); beyond it, or when (n + 1) x (m + 1) overflows, the
// call raises MemoryError before it allocates anything.
inline constexpr uint64_t kMaxDirectionBytes = uint64_t(1) << 47;

// (n + 1) x (m + 1), checked; std::bad_alloc when it cannot be allocated.
inline uint64_t direction_bytes(uint64_t n, uint64_t m) {
    uint64_t bytes = 0;
    if (n == UINT64_MAX || m == UINT64_MAX || __builtin_mul_overflow(n + 1, m + 1, &bytes) ||
        bytes > kMaxDirectionBytes)
        throw std::bad_alloc();
    return bytes;
}

// Not cleared: each kernel writes every byte its walk can read.
inline std::unique_ptr<uint8_t[]> allocate_directions(uint64_t n, uint64_t m) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[direction_bytes(n, m)]);
}

// The row buffers of a fill: H and F of the previous and the current row.
template <class T>
struct Rows {
    std::vector<T> h_prev, h_cur, f_prev, f_cur;
    explicit Rows(uint64_t m)
        : h_prev(m + 1, kMinusInf<T>), h_cur(m + 1, kMinusInf<T>),
          f_prev(m + 1, kMinusInf<T>), f_cur(m + 1, kMinusInf<T>) {}
    void swap() {
        h_prev.swap(h_cur);
        f_prev.swap(f_cur);
    }
};

// Where the fill ends: the local best cell (score 0 at (0, 0) when no cell
// is positive), or the global (n, m) and H(n, m).
template <class T>
struct End {
    T score = 0;
    uint64_t i = 0, j = 0;
};

// H of a computed cell from its three candidates, and its source (1
// diagonal, 2 F, 3 E): they win in the order diagonal, F, E, a later one
// only when strictly greater; a local cell of at most 0 is a stop cell
// (source 0).  Selects, not branches: on unrelated sequences the winner of
// a cell is close to random.
template <class T, bool local>
__attribute__((always_inline)) inline T pick_h(T diag, T f, T e, unsigned &source) {
    const unsigned take_f = f > diag;
    const T h1 = take_f ? f : diag;
    const unsigned take_e = e > h1;
    T h = take_e ? e : h1;
    source = 1 + 2 * take_e + take_f * (1 - take_e);
    if constexpr (local) {
        const unsigned keep = h > 0;
        h = keep ? h : T(0);
        source *= keep;
    }
    return h;
}

// The best cell of a local fill's row, held in registers while the row
// runs: the first column whose H beats every cell before it.
template <class T>
struct RowBest {
    T score;
    uint64_t j = 0;
    explicit RowBest(const End<T> &best) : score(best.score) {}
    __attribute__((always_inline)) void offer(T h, uint64_t column) {
        if (h > score) {
            score = h;
            j = column;
        }
    }
    // The end cell moves to row i when the row beat the rows before it.
    void settle(End<T> &best, uint64_t i) const {
        if (j != 0) {
            best.score = score;
            best.i = i;
            best.j = j;
        }
    }
};

// Cells lo..hi of query row i >= 1 (lo >= 1), reading the previous row and
// H(i, lo - 1), F(i, lo - 1) of the current one; the running E starts at
// minus infinity.  Both kernels share it: a band's cells outside the band
// hold minus infinity, which skips their candidates.
template <class T, bool local>
inline void fill_row(const uint8_t *query, const uint8_t *target, uint64_t i, uint64_t lo,
                     uint64_t hi, const Scores<T> &p, Rows<T> &rows, uint8_t *row_dirs,
                     End<T> &best) {
    // Four distinct rows and a best cell held in registers: without these
    // promises every store of a cell would reload the others.
    const T *__restrict const h_prev = rows.h_prev.data();
    const T *__restrict const f_prev = rows.f_prev.data();
    T *__restrict const h_cur = rows.h_cur.data();
    T *__restrict const f_cur = rows.f_cur.data();
    uint8_t *__restrict const out = row_dirs;
    RowBest<T> row_best(best);
    const uint8_t q = query[i - 1];
    T e = kMinusInf<T>;
    T h_left = h_cur[lo - 1];
    for (uint64_t j = lo; j <= hi; ++j) {
        const T f_open = add_inf(h_prev[j], p.open);
        const T f_ext = add_inf(f_prev[j], p.extend);
        const bool f_extends = f_ext >= f_open;
        const T f = f_extends ? f_ext : f_open;
        const T e_open = add_inf(h_left, p.open);
        const T e_ext = add_inf(e, p.extend);
        const bool e_extends = e_ext >= e_open;
        e = e_extends ? e_ext : e_open;
        // The diagonal predecessor of a computed cell is always finite, so
        // a minus-infinity F or E never wins.
        const T diag = T(std::make_unsigned_t<T>(h_prev[j - 1]) +
                         std::make_unsigned_t<T>(q == target[j - 1] ? p.match : p.mismatch));
        unsigned source;
        const T h = pick_h<T, local>(diag, f, e, source);
        if constexpr (local)
            row_best.offer(h, j);
        h_cur[j] = h;
        f_cur[j] = f;
        h_left = h;
        out[j] = uint8_t(source | (f_extends ? kDeletionExtends : 0) |
                         (e_extends ? kInsertionExtends : 0));
    }
    if constexpr (local)
        row_best.settle(best, i);
}

// Row i >= 2 of the full matrix: every H of both rows and every F of the
// previous row is finite there, so the cells skip the minus-infinity tests
// (only E before column 1 is minus infinity: cell 1 opens its gap) and
// pick their source without branches.  The same values and bytes as
// fill_row.
template <class T, bool local>
inline void fill_full_row(const uint8_t *query, const uint8_t *target, uint64_t i, uint64_t m,
                          const Scores<T> &p, Rows<T> &rows, uint8_t *row_dirs, End<T> &best) {
    using U = std::make_unsigned_t<T>;
    const T *__restrict const h_prev = rows.h_prev.data();
    const T *__restrict const f_prev = rows.f_prev.data();
    T *__restrict const h_cur = rows.h_cur.data();
    T *__restrict const f_cur = rows.f_cur.data();
    uint8_t *__restrict const out = row_dirs;
    const U open = U(p.open), extend = U(p.extend), match = U(p.match), mismatch = U(p.mismatch);
    RowBest<T> row_best(best);
    const uint8_t q = query[i - 1];
    T h_left = h_cur[0];
    // E(i, 0) is minus infinity: its extension loses to any opening.
    T e = T(U(h_left) + open);
    unsigned e_extends = 0;
    for (uint64_t j = 1; j <= m; ++j) {
        if (j > 1) {
            const T e_open = T(U(h_left) + open);
            const T e_ext = T(U(e) + extend);
            e_extends = e_ext >= e_open;
            e = e_extends ? e_ext : e_open;
        }
        const T f_open = T(U(h_prev[j]) + open);
        const T f_ext = T(U(f_prev[j]) + extend);
        const unsigned f_extends = f_ext >= f_open;
        const T f = f_extends ? f_ext : f_open;
        const T diag = T(U(h_prev[j - 1]) + (q == target[j - 1] ? match : mismatch));
        unsigned source;
        const T h = pick_h<T, local>(diag, f, e, source);
        if constexpr (local)
            row_best.offer(h, j);
        h_cur[j] = h;
        f_cur[j] = f;
        h_left = h;
        out[j] = uint8_t(source | f_extends << 2 | e_extends << 3);
    }
    if constexpr (local)
        row_best.settle(best, i);
}

// Walks from (i, j) through the states H, D and I and calls emit(letter) for
// every column, the alignment's end first.  With a band (w < UINT64_MAX) a
// cell more than w off the diagonal, a gap state on the border it cannot
// leave, or (global) a stop source rejects the walk: returns false.  On
// return i and j hold the cell where the walk stopped.  Local walks stop on
// a stop cell; global walks run along row 0 or column 0 to the origin.
// byte(i, j) reads the direction byte of a cell.
template <bool local, class Byte, class Emit>
inline bool walk(Byte &&byte, const uint8_t *query, const uint8_t *target, uint64_t &i,
                 uint64_t &j, uint64_t w, Emit &&emit) {
    const bool banded = w != UINT64_MAX;
    enum class State { H, D, I } state = State::H;
    while (i != 0 || j != 0) {
        if (banded && (i > j ? i - j : j - i) > w)
            return false;
        const uint8_t d = byte(i, j);
        if (state == State::H) {
            const uint8_t source = d & kSourceBits;
            if (local && source == 0)
                return true;
            if (i == 0) {
                state = State::I;
            } else if (j == 0) {
                state = State::D;
            } else if (source == 1) {
                --i;
                --j;
                emit(query[i] == target[j] ? '=' : 'X');
            } else if (source == 2) {
                state = State::D;
            } else if (source == 3) {
                state = State::I;
            } else {
                return !banded;  // a global stop source off the origin
            }
        } else if (state == State::D) {
            if (banded && i == 0)
                return false;
            emit('D');
            --i;
            state = (i != 0 && (d & kDeletionExtends)) ? State::D : State::H;
        } else {
            if (banded && j == 0)
                return false;
            emit('I');
            --j;
            state = (j != 0 && (d & kInsertionExtends)) ? State::I : State::H;
        }
    }
    return true;
}

// Where a full fill leaves the caller: the matrix and the end cell.
template <class T>
struct FullFill {
    std::unique_ptr<uint8_t[]> dirs;
    uint64_t stride = 0;
    End<T> end;
    uint8_t operator()(uint64_t i, uint64_t j) const { return dirs[i * stride + j]; }
};

// Fills every cell of the (n + 1) x (m + 1) matrix.
template <class T, bool local>
FullFill<T> fill_full(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                      const Scores<T> &p) {
    FullFill<T> out;
    out.dirs = allocate_directions(n, m);
    out.stride = m + 1;
    uint8_t *const dirs = out.dirs.get();
    const uint64_t stride = m + 1;
    Rows<T> rows(m);
    rows.h_prev[0] = 0;
    dirs[0] = 0;
    for (uint64_t j = 1; j <= m; ++j) {
        if constexpr (local) {
            rows.h_prev[j] = 0;
            dirs[j] = 0;
        } else {
            rows.h_prev[j] = border_gap(j, p);
            dirs[j] = j == 1 ? 3 : 3 | kInsertionExtends;
        }
    }
    for (uint64_t i = 1; i <= n; ++i) {
        uint8_t *const row_dirs = dirs + i * stride;
        if constexpr (local) {
            rows.h_cur[0] = 0;
            rows.f_cur[0] = kMinusInf<T>;
            row_dirs[0] = 0;
        } else {
            rows.h_cur[0] = rows.f_cur[0] = border_gap(i, p);
            row_dirs[0] = i == 1 ? 2 : 2 | kDeletionExtends;
        }
        if (i == 1)
            fill_row<T, local>(query, target, i, 1, m, p, rows, row_dirs, out.end);
        else
            fill_full_row<T, local>(query, target, i, m, p, rows, row_dirs, out.end);
        rows.swap();
    }
    if constexpr (!local) {
        out.end.score = rows.h_prev[m];
        out.end.i = n;
        out.end.j = m;
    }
    return out;
}

// The letters collected end first, reversed into alignment order.
struct OperationSink {
    std::string operations;
    void reserve(uint64_t letters) { operations.reserve(letters); }
    void operator()(char c) { operations.push_back(c); }
    std::string take() {
        std::reverse(operations.begin(), operations.end());
        return std::move(operations);
    }
};

// The letters as CIGAR runs.
struct RunSink {
    OpRuns runs = make_op_runs();
    void reserve(uint64_t) {}
    void operator()(char c) { push_op(runs, c); }
    std::string take() { return format_cigar_runs(runs); }
};

// The row-order fill, as a policy of full_traceback: run<T, local>(...)
// gives the end cell and a byte accessor of every cell.
struct RowFill {
    template <class T, bool local>
    static FullFill<T> run(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                           const Scores<T> &p) {
        return fill_full<T, local>(query, n, target, m, p);
    }
};

// The full kernel walked into a sink: the spans and score of the alignment,
// its text (operations or CIGAR) in `text`.
template <class T, bool local, class Sink, class Fill = RowFill>
AlignmentSpan full_traceback(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                             const Scores<T> &p, std::string &text) {
    AlignmentSpan span;
    if (local && (n == 0 || m == 0))
        return span;
    const auto fill = Fill::template run<T, local>(query, n, target, m, p);
    Sink sink;
    sink.reserve(n + m);
    uint64_t i = fill.end.i, j = fill.end.j;
    walk<local>(fill, query, target, i, j, UINT64_MAX, sink);
    span.score = int64_t(fill.end.score);
    span.query_start = i;
    span.query_end = fill.end.i;
    span.target_start = j;
    span.target_end = fill.end.j;
    text = sink.take();
    return span;
}

// One optimal alignment of the channel ids over the full matrix as an
// `AlignmentPath`, the same record at every width T.  Local: the all-zero
// record when a side is empty or no cell is positive.  Global: from (0, 0)
// to (n, m) for every sign of the scores; an empty side gives the other
// side as one gap run.
template <class T, bool local, class Fill = RowFill>
AlignmentPath full_path(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                        const Scores<T> &p) {
    std::string ops;
    const AlignmentSpan s =
        full_traceback<T, local, OperationSink, Fill>(query, n, target, m, p, ops);
    return make_alignment_path(s.score, s.query_start, s.query_end, s.target_start, s.target_end,
                               ops);
}

// The same alignment as CIGAR text with score and spans.
template <class T, bool local, class Fill = RowFill>
AffineTraceResult full_result(const uint8_t *query, uint64_t n, const uint8_t *target,
                              uint64_t m, const Scores<T> &p) {
    AffineTraceResult r;
    static_cast<AlignmentSpan &>(r) =
        full_traceback<T, local, RunSink, Fill>(query, n, target, m, p, r.cigar);
    return r;
}

}  // namespace affine_traceback

QV_NAMESPACE_END
