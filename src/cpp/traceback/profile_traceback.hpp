// Exact full-matrix traceback for linear gap scores: the local
// (Smith-Waterman) and global (Needleman-Wunsch) recurrences over the 8-bit
// channel ids of a pair, one direction byte recorded per cell and walked
// back into alignment operations.
//
//   H(i, j) = max(H(i-1, j-1) + s(i, j), H(i-1, j) + gap, H(i, j-1) + gap)
//   local:  H(i, 0) = H(0, j) = 0, every cell floored at 0
//   global: H(i, 0) = i x gap, H(0, j) = j x gap
//
// Rows are query positions i = 0..n, columns target positions j = 0..m.
// A cell takes the diagonal, then the deletion (from the cell above, "D"),
// then the insertion (from the left, "I"), a later candidate winning only
// when strictly greater; a local cell whose best candidate is at most 0 is
// a stop cell of value 0.  The local end is the first cell in row-major
// order (query row outer) with the highest score.
//
// The cells are filled one anti-diagonal at a time, `lanes` cells per
// vector step: every cell of a diagonal depends only on the two diagonals
// before it, so each takes its value and direction from its three
// neighbours exactly as a row-by-row fill would, and the results are those
// of the row-by-row recurrence.  Include the build's backend header first.
//
// Cells are computed in T (the kernel width of the pair) without overflow
// checks: the pair's width rule keeps |H(i, j)| <= (i + j) x max(|match|,
// |mismatch|, |gap|) inside T.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "traceback/linear_band.hpp"
#include "traceback/path_records.hpp"
#include "traceback/unit_band_traceback.hpp"

QV_NAMESPACE_BEGIN

// The anti-diagonal operations plus a narrowing store of direction bytes.
template <class Ops>
concept TracebackVectorOps =
    DiagonalVectorOps<Ops> && requires(typename Ops::vector v, uint8_t *bytes) {
        { Ops::store_low_bytes(bytes, v) };
    };

namespace profile_traceback {

namespace detail {

enum class Direction : uint8_t { Stop = 0, Diagonal = 1, Deletion = 2, Insertion = 3 };

// The largest direction matrix a call may allocate: beyond it (or when
// n x m overflows) the call raises MemoryError before allocating anything.
// 2^47 bytes is the whole user address space of 4-level paging.
inline constexpr uint64_t kMaxDirectionBytes = uint64_t(1) << 47;

// Diagonal d (cells with i + j = d) stores rows lo(d) .. hi(d) of its cells,
// boundary cells included, at index i - lo(d).
inline uint64_t diagonal_low(uint64_t d, uint64_t m) { return d > m ? d - m : 0; }

using linear_band::DiagonalBand;

// One direction byte per interior cell (i, j >= 1) inside the band (the
// whole matrix unless a global traceback narrows it), diagonal by diagonal:
// diagonal d holds rows band.first_row(d) (max(1, d - m) for the whole
// band) .. band.last_row(d) (min(n, d - 1)) from start[d] on.  Row 0 and
// column 0 need no bytes: the walk knows them.
struct DirectionMatrix {
    uint64_t n = 0, m = 0;
    DiagonalBand band;
    std::unique_ptr<uint8_t[]> bytes;
    std::vector<uint64_t> start;

    Direction at(uint64_t i, uint64_t j) const {
        const uint64_t d = i + j;
        return Direction(bytes[start[d] + (i - band.first_row(d, m))]);
    }
};

// The interior bytes of the band plus `pad` for the last vector store;
// the n x m product is checked first, so a matrix beyond reach raises the
// same error with or without a band.
inline std::unique_ptr<uint8_t[]> allocate_directions(uint64_t n, uint64_t m, uint64_t pad,
                                                      const DiagonalBand &band) {
    uint64_t cells = 0;
    if (__builtin_mul_overflow(n, m, &cells) || cells > kMaxDirectionBytes)
        throw std::bad_alloc();
    if (band.low > -int64_t(n) || band.high < int64_t(m)) {
        cells = 0;
        for (uint64_t d = 2; d <= n + m; ++d) {
            const uint64_t first = band.first_row(d, m), last = band.last_row(d, n);
            if (last >= first)
                cells += last + 1 - first;
        }
    }
    // Not cleared: the fill writes every byte the walk reads.
    return std::unique_ptr<uint8_t[]>(new uint8_t[cells + pad]);
}

// Where a fill ended: the local end cell and its score, or the global
// score at (n, m).
template <class T>
struct FillEnd {
    T score = 0;
    uint64_t i = 0, j = 0;
};

// Fills `dirs` for the pair and returns the end cell.  n, m >= 1.
// query and reversed (the target read backwards, so that the target symbols
// of a diagonal also run forwards: cell (i, d - i) compares query[i - 1]
// with reversed[m - d + i]) are the ids widened to T, each padded with
// `lanes` values so the last vector of a diagonal can load past its end.
// The lanes past a diagonal's last cell compute values nobody reads: their
// H values land in slots that no real cell takes as a neighbour before they
// are overwritten, and their direction bytes in the next diagonal's range,
// which is written after them.
// The fill keeps to dirs.band: the cells just outside it that the next
// diagonal reads hold linear_band::outside_value, so no candidate from
// outside ever wins (linear_band.hpp says why the walk is unchanged; a
// local fill is banded only on the box of a known end cell,
// traceback/local_linear_box.hpp).
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET FillEnd<T> fill(const T *query, uint64_t n, const T *reversed, uint64_t m, T match,
                               T mismatch, T gap, T *older, T *old, T *cur, DirectionMatrix &dirs) {
    using V = Ops<T>;
    static_assert(TracebackVectorOps<V>, "a traceback ops type misses a member");
    using vec = typename V::vector;
    using U = std::make_unsigned_t<T>;
    constexpr uint64_t lanes = V::lanes;
    const vec v_match = V::broadcast(match), v_mismatch = V::broadcast(mismatch);
    const vec v_gap = V::broadcast(gap), v_zero = V::zero();
    const vec v_diagonal = V::broadcast(T(Direction::Diagonal));
    const vec v_deletion = V::broadcast(T(Direction::Deletion));
    const vec v_insertion = V::broadcast(T(Direction::Insertion));
    uint8_t *const bytes = dirs.bytes.get();
    uint64_t *const start = dirs.start.data();
    const DiagonalBand band = dirs.band;
    const T outside = linear_band::outside_value(gap);
    FillEnd<T> end;

    auto border = [&](uint64_t d) { return local ? T(0) : T(U(uint64_t(U(gap)) * d)); };
    // Diagonals 0 and 1 hold only boundary cells: (0, 0), then (0, 1), (1, 0).
    older[0] = 0;
    old[0] = old[1] = border(1);
    uint64_t offset = 0;
    for (uint64_t d = 2; d <= n + m; ++d) {
        const uint64_t lo = diagonal_low(d, m);
        const uint64_t lo1 = diagonal_low(d - 1, m), lo2 = diagonal_low(d - 2, m);
        const uint64_t first = band.first_row(d, m), last = band.last_row(d, n);
        start[d] = offset;
        uint8_t *const diag_dirs = bytes + offset;
        if (last >= first)
            offset += last + 1 - first;
        vec v_top = v_zero;
        uint64_t i = first;
        for (; i <= last; i += lanes) {
            const vec diag = V::load_unaligned(older + (i - 1 - lo2));
            const vec up = V::load_unaligned(old + (i - 1 - lo1));
            const vec left = V::load_unaligned(old + (i - lo1));
            const vec q = V::load_unaligned(query + (i - 1));
            const vec t = V::load_unaligned(reversed + (m - d + i));
            const vec from_diag = V::add(diag, V::select_equal(q, t, v_match, v_mismatch));
            const vec from_up = V::add(up, v_gap), from_left = V::add(left, v_gap);
            // Ties keep the earlier candidate: diagonal, deletion, insertion.
            vec h = V::max(from_diag, from_up);
            vec dir = V::select_equal(h, from_diag, v_diagonal, v_deletion);
            const vec h2 = V::max(h, from_left);
            dir = V::select_equal(h2, h, dir, v_insertion);
            h = h2;
            if constexpr (local) {
                h = V::max(h, v_zero);
                dir = V::select_equal(h, v_zero, v_zero, dir);
                if (i + lanes - 1 <= last)
                    v_top = V::max(v_top, h);
            }
            V::store_unaligned(cur + (i - lo), h);
            V::store_low_bytes(diag_dirs + (i - first), dir);
        }
        // The band's outside neighbours and the boundary cells after the
        // vectors, which may have run over them.
        if (first >= lo + 1)
            cur[first - 1 - lo] = outside;
        if (last + 1 <= std::min(n, d) && last + 1 >= lo)
            cur[last + 1 - lo] = outside;
        if (lo == 0)
            cur[0] = border(d);  // (0, d)
        if (d <= n)
            cur[d - lo] = border(d);  // (d, 0)
        if constexpr (local) {
            // The best of this diagonal: full vectors from v_top, the cells
            // of a last partial vector one by one.
            T top = V::horizontal_max(v_top);
            const uint64_t full_end = first + (last + 1 - first) / lanes * lanes;
            for (uint64_t r = full_end; r <= last; ++r)
                top = std::max(top, cur[r - lo]);
            // A diagonal that reaches the best so far may hold the first
            // cell in row-major order with that score: the smallest row of
            // this diagonal with it, compared with the row found before.
            if (top > 0 && top >= end.score) {
                const vec v_below = V::broadcast(T(top - 1));
                uint64_t r = first;
                while (r + lanes - 1 <= last && !V::any_greater(V::load_unaligned(cur + (r - lo)), v_below))
                    r += lanes;
                while (cur[r - lo] != top)
                    ++r;
                if (top > end.score || r < end.i) {
                    end.score = top;
                    end.i = r;
                    end.j = d - r;
                }
            }
        }
        T *spare = older;
        older = old;
        old = cur;
        cur = spare;
    }
    if constexpr (!local) {
        // The last diagonal, d = n + m, starts at row n: its first cell is (n, m).
        end.score = old[0];
        end.i = n;
        end.j = m;
    }
    return end;
}

// Walks from (i, j) towards (0, 0) and calls emit(letter) for each step, end
// first.  Local walks stop at a stop cell, row 0 or column 0; global walks
// finish along row 0 or column 0.  Returns the cell where the walk ended.
// A walk never leaves its band (linear_band.hpp); the check keeps every
// byte read inside the matrix even if it did.
template <bool local, class Emit>
std::pair<uint64_t, uint64_t> walk(const DirectionMatrix &dirs, const uint8_t *query,
                                   const uint8_t *target, uint64_t i, uint64_t j, Emit &&emit) {
    while (i > 0 && j > 0) {
        if (!dirs.band.holds(i, j))
            throw std::logic_error("banded traceback left its band");
        const Direction d = dirs.at(i, j);
        if (d == Direction::Stop)
            return {i, j};
        if (d == Direction::Diagonal) {
            --i;
            --j;
            emit(query[i] == target[j] ? '=' : 'X');
        } else if (d == Direction::Deletion) {
            emit('D');
            --i;
        } else {
            emit('I');
            --j;
        }
    }
    if constexpr (!local) {
        for (; i > 0; --i)
            emit('D');
        for (; j > 0; --j)
            emit('I');
    }
    return {i, j};
}

// Runs the fill of one pair; walk_from(dirs, end) turns the matrix into the
// result.  n, m >= 1.
template <class T, template <class> class Ops, bool local, class Walk>
auto traced(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m, T match,
            T mismatch, T gap, Walk &&walk_from, DiagonalBand band = DiagonalBand::whole()) {
    constexpr uint64_t lanes = Ops<T>::lanes;
    DirectionMatrix dirs;
    dirs.n = n;
    dirs.m = m;
    dirs.band = band;
    dirs.bytes = allocate_directions(n, m, lanes, band);
    dirs.start.resize(n + m + 1);
    std::vector<T> q(n + lanes), r(m + lanes);
    std::copy(query, query + n, q.begin());
    std::reverse_copy(target, target + m, r.begin());
    // A diagonal stores at most min(n, m) + 1 cells; one vector more lets
    // its last vector store run past them.
    const uint64_t cells = std::min(n, m) + 1 + lanes;
    std::vector<T> buffers(3 * cells);
    const FillEnd<T> end = fill<T, Ops, local>(q.data(), n, r.data(), m, match, mismatch, gap,
                                               buffers.data(), buffers.data() + cells,
                                               buffers.data() + 2 * cells, dirs);
    return walk_from(dirs, end);
}

template <class T, template <class> class Ops, bool local>
AlignmentPath traced_path(const uint8_t *query, uint64_t n, const uint8_t *target, uint64_t m,
                          T match, T mismatch, T gap, bool narrow = true) {
    if (n == 0 || m == 0) {
        if constexpr (local)
            return empty_alignment_path();
        else
            return empty_side_path(n, m, int64_t(gap), int64_t(gap), false);
    }
    // A global fill narrows to the band that holds every optimal path
    // when that saves enough; the text is the same either way.
    DiagonalBand band = DiagonalBand::whole();
    if constexpr (!local) {
        if (narrow)
            if (const std::optional<DiagonalBand> b = linear_band::traceback_band<T, Ops>(
                    query, n, target, m, match, mismatch, gap)) {
                // Unit costs: the band bit-parallel, the same walk.
                if (linear_band::unit_costs(match, mismatch, gap)) {
                    const linear_band::UnitBandTrace trace =
                        linear_band::unit_band_traceback(query, n, target, m, *b);
                    return make_alignment_path(-trace.distance, 0, n, 0, m, trace.ops);
                }
                band = *b;
            }
    }
    return traced<T, Ops, local>(
        query, n, target, m, match, mismatch, gap,
        [&](const DirectionMatrix &dirs, const FillEnd<T> &end) {
            std::string ops;
            ops.reserve(n + m);
            const auto [qs, ts] =
                walk<local>(dirs, query, target, end.i, end.j, [&](char c) { ops += c; });
            std::reverse(ops.begin(), ops.end());
            return make_alignment_path(int64_t(end.score), qs, end.i, ts, end.j, ops);
        },
        band);
}

}  // namespace detail

// The optimal local alignment: score, spans and operations; the all-zero
// record when a side is empty or no cell is positive.
template <class T, template <class> class Ops>
AlignmentPath local_profile_traceback(const uint8_t *query, uint64_t n, const uint8_t *target,
                                      uint64_t m, T match, T mismatch, T gap) {
    return detail::traced_path<T, Ops, true>(query, n, target, m, match, mismatch, gap);
}

// The CIGAR text of the same alignment as local_profile_traceback.
template <class T, template <class> class Ops>
std::string local_profile_traceback_cigar(const uint8_t *query, uint64_t n,
                                          const uint8_t *target, uint64_t m, T match,
                                          T mismatch, T gap) {
    if (n == 0 || m == 0)
        return std::string();
    return detail::traced<T, Ops, true>(
        query, n, target, m, match, mismatch, gap,
        [&](const detail::DirectionMatrix &dirs, const detail::FillEnd<T> &end) {
            if (end.score <= 0)
                return std::string();
            OpRuns runs = make_op_runs();
            detail::walk<true>(dirs, query, target, end.i, end.j,
                               [&](char c) { push_op(runs, c); });
            return format_cigar_runs(runs);
        });
}

// The local alignment of the pair ending at (ei, ej) with the known score,
// traced on the box of rows top .. ei and columns left .. ej as a local
// problem of its own, filled inside `band` (the box's diagonals j - i, at
// least two) only.  No value when the box's best cell is not its last one
// with that score.  traceback/local_linear_box.hpp says why the alignment
// is the full matrix's.
template <class T, template <class> class Ops>
std::optional<AlignmentPath> local_box_traceback(const uint8_t *query, const uint8_t *target,
                                                 uint64_t top, uint64_t left, uint64_t ei,
                                                 uint64_t ej, linear_band::DiagonalBand band,
                                                 T match, T mismatch, T gap, int64_t score) {
    const uint64_t n = ei - top, m = ej - left;
    const uint8_t *q = query + top, *t = target + left;
    return detail::traced<T, Ops, true>(
        q, n, t, m, match, mismatch, gap,
        [&](const detail::DirectionMatrix &dirs,
            const detail::FillEnd<T> &end) -> std::optional<AlignmentPath> {
            if (int64_t(end.score) != score || end.i != n || end.j != m)
                return std::nullopt;
            std::string ops;
            ops.reserve(n + m);
            const auto [qs, ts] =
                detail::walk<true>(dirs, q, t, n, m, [&](char c) { ops += c; });
            std::reverse(ops.begin(), ops.end());
            return make_alignment_path(score, qs + top, ei, ts + left, ej, ops);
        },
        band);
}

// The optimal global alignment from (0, 0) to (n, m), for every sign of the
// scores; a side that is empty gives the other side against gaps.  narrow:
// fill only the band that holds every optimal alignment when it is narrow
// enough (the same alignment; false fills every cell, for tests).
template <class T, template <class> class Ops>
AlignmentPath global_profile_traceback(const uint8_t *query, uint64_t n, const uint8_t *target,
                                       uint64_t m, T match, T mismatch, T gap,
                                       bool narrow = true) {
    return detail::traced_path<T, Ops, false>(query, n, target, m, match, mismatch, gap, narrow);
}

}  // namespace profile_traceback

QV_NAMESPACE_END
