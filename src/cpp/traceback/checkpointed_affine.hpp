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
#include "traceback/local_window.hpp"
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

template <class T>
constexpr T kMinusInf = std::numeric_limits<T>::min();

// a + b, minus infinity when a is.
template <class T>
inline T add_inf(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return a == kMinusInf<T> ? a : T(U(U(a) + U(b)));
}

template <class T>
struct Scores {
    T match, mismatch, open, extend;
};

// Column 0 of row i (i >= 1): H, F and the direction byte of the borders.
template <class T, bool global>
inline void row_border(uint64_t i, const Scores<T> &p, T &h, T &f, uint8_t &dir) {
    if constexpr (global) {
        using U = std::make_unsigned_t<T>;
        h = f = T(U(U(p.open) + U((i - 1) * uint64_t(int64_t(p.extend)))));
        dir = i == 1 ? 2 : 6;
    } else {
        h = 0;
        f = kMinusInf<T>;
        dir = 0;
    }
}

// Row i from row i - 1 (h_prev, f_prev, column 0 included) into h_cur,
// f_cur:
//   F(i, j) = max(F(i-1, j) + extend, H(i-1, j) + open)   (ties extend)
//   E(i, j) = max(E(i, j-1) + extend, H(i, j-1) + open)   (ties extend)
//   H(i, j) = the first of diag, F, E, a later one only when strictly greater
// (local: floored at 0 with source 0).  Writes the direction bytes when dirs
// is set, and offers each cell to `cell(j, h)`.
template <class T, bool global, class Cell>
inline void affine_row(uint64_t i, const uint8_t *query, const uint8_t *target, uint64_t m,
                       const Scores<T> &p, const T *h_prev, const T *f_prev, T *h_cur,
                       T *f_cur, uint8_t *dirs, Cell &&cell) {
    constexpr T inf = kMinusInf<T>;
    uint8_t d0;
    row_border<T, global>(i, p, h_cur[0], f_cur[0], d0);
    if (dirs)
        dirs[0] = d0;
    const uint8_t a = query[i - 1];
    T e = inf;
    for (uint64_t j = 1; j <= m; ++j) {
        const T fo = add_inf(h_prev[j], p.open), fx = add_inf(f_prev[j], p.extend);
        const bool f_ext = fx >= fo;
        const T f = f_prev[j] != inf && f_ext ? fx : fo;
        const T eo = add_inf(h_cur[j - 1], p.open), ex = add_inf(e, p.extend);
        const bool e_ext = ex >= eo;
        e = e != inf && e_ext ? ex : eo;
        uint8_t src = 0;
        T h = 0;
        const T hd = h_prev[j - 1];
        if (hd != inf) {
            h = add_inf(hd, a == target[j - 1] ? p.match : p.mismatch);
            src = 1;
        }
        if (f != inf && (src == 0 || f > h)) {
            h = f;
            src = 2;
        }
        if (e != inf && (src == 0 || e > h)) {
            h = e;
            src = 3;
        }
        if constexpr (!global) {
            if (h <= 0) {
                h = 0;
                src = 0;
            }
        }
        h_cur[j] = h;
        f_cur[j] = f;
        if (dirs)
            dirs[j] = uint8_t(src | (f_ext ? 4 : 0) | (e_ext ? 8 : 0));
        cell(j, h);
    }
}

// Row 0 of both modes.
template <class T, bool global>
inline void first_row(uint64_t m, const Scores<T> &p, T *h, T *f) {
    using U = std::make_unsigned_t<T>;
    h[0] = 0;
    f[0] = kMinusInf<T>;
    for (uint64_t j = 1; j <= m; ++j) {
        h[j] = global ? T(U(U(p.open) + U((j - 1) * uint64_t(int64_t(p.extend))))) : T(0);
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
    std::vector<T> h_prev(m + 1), h_cur(m + 1), f_prev(m + 1), f_cur(m + 1);
    first_row<T, global>(m, p, h_prev.data(), f_prev.data());
    std::copy(h_prev.begin(), h_prev.end(), rows.h(0));
    std::copy(f_prev.begin(), f_prev.end(), rows.f(0));
    CellScore<T> best;
    const uint64_t interval = rows.interval;
    for (uint64_t i = 1; i <= n; ++i) {
        if constexpr (global) {
            affine_row<T, true>(i, query, target, m, p, h_prev.data(), f_prev.data(),
                                h_cur.data(), f_cur.data(), nullptr, [](uint64_t, T) {});
        } else {
            affine_row<T, false>(i, query, target, m, p, h_prev.data(), f_prev.data(),
                                 h_cur.data(), f_cur.data(), nullptr, [&](uint64_t j, T h) {
                                     if (h > best.score)
                                         best = {h, i, j};
                                 });
        }
        if (i % interval == 0) {
            std::copy(h_cur.begin(), h_cur.end(), rows.h(i / interval));
            std::copy(f_cur.begin(), f_cur.end(), rows.f(i / interval));
        }
        h_prev.swap(h_cur);
        f_prev.swap(f_cur);
    }
    if constexpr (global)
        best = {h_prev[m], n, m};
    return best;
}

template <class T, template <class> class Ops>
CellScore<T> local_affine_checkpoint_pass(const uint8_t *query, uint64_t n, const uint8_t *target,
                                          uint64_t m, T match, T mismatch, T gap_open,
                                          T gap_extend, CheckpointRows<T> &rows) {
    return affine_checkpoint_pass<T, Ops, false>(query, n, target, m, match, mismatch, gap_open,
                                                 gap_extend, rows);
}

template <class T, template <class> class Ops>
CellScore<T> global_affine_checkpoint_pass(const uint8_t *query, uint64_t n,
                                           const uint8_t *target, uint64_t m, T match,
                                           T mismatch, T gap_open, T gap_extend,
                                           CheckpointRows<T> &rows) {
    return affine_checkpoint_pass<T, Ops, true>(query, n, target, m, match, mismatch, gap_open,
                                                gap_extend, rows);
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
            std::vector<T> h_prev(rows.h(b / interval), rows.h(b / interval) + width);
            std::vector<T> f_prev(rows.f(b / interval), rows.f(b / interval) + width);
            std::vector<T> h_cur(width), f_cur(width);
            for (uint64_t r = b + 1; r <= top; ++r) {
                affine_row<T, global>(r, query, target, m, p, h_prev.data(), f_prev.data(),
                                      h_cur.data(), f_cur.data(),
                                      block.data() + (r - b - 1) * width, [](uint64_t, T) {});
                h_prev.swap(h_cur);
                f_prev.swap(f_cur);
            }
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
            } else if (state == State::d) {
                emit('D');
                if (i == 1) {
                    i = 0;
                    state = State::h;
                } else {
                    --i;
                    if (!(d & 4))
                        state = State::h;
                }
            } else {
                emit('I');
                if (j == 1) {
                    j = 0;
                    state = State::h;
                } else {
                    --j;
                    if (!(d & 8))
                        state = State::h;
                }
            }
            if (!global && j == 0)
                return;
        }
        if (i == 0 && j == 0)
            return;
    }
}

// The letters of the local (global) affine alignment, end first, through
// emit; nothing for an empty side or (local) no positive cell.
template <class T, template <class> class Ops, class Emit>
void local_affine_checkpointed_traceback(const uint8_t *query, uint64_t n, const uint8_t *target,
                                         uint64_t m, T match, T mismatch, T gap_open,
                                         T gap_extend, Emit &&emit) {
    if (n == 0 || m == 0)
        return;
    CheckpointRows<T> rows(n, m);
    const CellScore<T> end = local_affine_checkpoint_pass<T, Ops>(
        query, n, target, m, match, mismatch, gap_open, gap_extend, rows);
    if (end.score < 1)
        return;
    affine_checkpoint_walk<T, Ops, false>(query, n, target, m, match, mismatch, gap_open,
                                          gap_extend, rows, end.query_end, end.target_end, emit);
}

template <class T, template <class> class Ops, class Emit>
void global_affine_checkpointed_traceback(const uint8_t *query, uint64_t n,
                                          const uint8_t *target, uint64_t m, T match,
                                          T mismatch, T gap_open, T gap_extend, Emit &&emit) {
    CheckpointRows<T> rows(n, m);
    global_affine_checkpoint_pass<T, Ops>(query, n, target, m, match, mismatch, gap_open,
                                          gap_extend, rows);
    if (n == 0 && m == 0)
        return;
    affine_checkpoint_walk<T, Ops, true>(query, n, target, m, match, mismatch, gap_open,
                                         gap_extend, rows, n, m, emit);
}

QV_NAMESPACE_END
