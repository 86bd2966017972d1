// The end cell of a local affine alignment found without direction bytes:
// the striped local kernel's column pass run with the roles swapped (the
// target laid out in lanes, one query row per step), stopping at the first
// row whose best H reaches the known score.  The end-cell policy of the
// affine tracebacks for builds whose striped kernels pass the processor
// check (affine_profile_traceback.hpp holds what follows from the cell).
// Include the build's backend header first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "traceback/affine_profile_traceback.hpp"

QV_NAMESPACE_BEGIN

namespace affine_traceback {

// A sequence of channel ids as the profile builders read it.
struct IdView {
    const uint8_t *ids;
    uint64_t length;
    const uint8_t *data() const { return ids; }
    uint64_t size() const { return length; }
};

// The pair with the target as the striped side.
struct SwappedPair {
    IdView query, target;
};

// Row r of the swapped pass is query row r + 1 of the matrix over all
// target columns; the main pass leaves its H in `cur` (the carry into the
// lanes above lands in the next row's pass).  Row-major order of the best
// cells: the first row whose best reaches `score` is the end row, and the
// end column is the first position in it holding `score` in the main pass.
// That is the first one of the finished row too: a cell the carry raises
// reaches at most max(0, H + o) of a cell before it in the same row (the
// chain only runs to later positions), so it never reaches `score` before
// that cell does, and a finished value is never below the main pass's.  The
// same bound makes the main pass's row best (at least 0) a bound of every
// finished H of the row, which is what the region pass needs; the column
// bests take the finished values (the carry's closed form, as the next
// pass applies it) into `col_best`, a striped column of the state's size.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline void fold_column_best(
    const T *cur, T *col_best, uint64_t segments, bool carry, typename Ops<T>::vector v_c,
    typename Ops<T>::vector v_run) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const auto v_zero = V::zero();
    if (carry) {
        for (uint64_t s = 0; s < segments; ++s) {
            const auto v_h = V::max(V::load(cur + s * lanes), v_c);
            V::store(col_best + s * lanes, V::max(V::load(col_best + s * lanes), v_h));
            v_c = V::max(V::add(v_c, v_run), v_zero);
        }
    } else {
        for (uint64_t s = 0; s < segments; ++s)
            V::store(col_best + s * lanes,
                     V::max(V::load(col_best + s * lanes), V::load(cur + s * lanes)));
    }
}

// columns = false leaves the column bests out (the fold is a quarter of the
// pass): every col_best is then kNoColumnBound, which bounds nothing, so
// the region pass prunes by the row bests alone (a superset of the region,
// still holding every optimal alignment's points).
inline constexpr int64_t kNoColumnBound = std::numeric_limits<int64_t>::max() / 4;

// known = false: `score` is not known (pass 0).  The pass then runs every
// row and finds the score too: the highest row best, whose first row is
// the end row; the main pass's H of each row that beats the rows before it
// is copied to `saved` (a striped row of the state's size), so the end
// column is looked up in the copy of the end row once the pass is done.
// Every later row best is below the end's, so the row bests up to the end
// row are those of a pass that stops there.
template <class T, template <class> class Ops, bool columns = true, bool known = true>
QV_SIMD_TARGET bool striped_end_rows(FarrarAffineState<T> &state, T score, T *col_best,
                                     LocalEnd &out, T *saved = nullptr) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    static_assert(known || !columns, "an unknown score keeps no column bests");
    constexpr uint64_t lanes = V::lanes;
    const uint64_t segments = state.segments;
    const uint64_t width = state.query_len;  // target positions
    const uint64_t rows = state.target_len;  // query rows
    T *prev = state.h_prev.data();
    T *cur = state.h_cur.data();
    T *e = state.e.data();
    const T *profile = state.profile.data();
    const uint64_t *offsets = state.column_offsets.data();
    const T run = std::max(state.gap_open, state.gap_extend);
    const auto v_open = V::broadcast(state.gap_open);
    const auto v_extend = V::broadcast(state.gap_extend);
    const auto v_run = V::broadcast(run);
    const auto v_zero = V::zero();
    auto v_c = v_zero;
    bool carry = false;
    out.row_best.assign(1, 0);
    T top = 0;           // known = false: the best so far
    uint64_t end_row = 0;  // and its first row
    // The end column: position p sits in lane p / segments of segment
    // p % segments; lane by lane, the first set bit is the first position.
    auto finish = [&](const T *h, uint64_t row, T value) {
        for (uint64_t l = 0; l < lanes; ++l) {
            for (uint64_t s = 0; s < segments; ++s) {
                const uint64_t p = l * segments + s;
                if (p >= width)
                    return false;
                if (h[s * lanes + l] == value) {
                    out.i = row;
                    out.j = p + 1;
                    out.score = int64_t(value);
                    out.col_best.assign(p + 2, columns ? 0 : kNoColumnBound);
                    out.col_best[0] = 0;
                    if constexpr (columns)
                        for (uint64_t q = 0; q <= p; ++q)
                            out.col_best[q + 1] =
                                int64_t(col_best[(q % segments) * lanes + q / segments]);
                    return true;
                }
            }
        }
        return false;
    };
    for (uint64_t r = 0; r < rows; ++r) {
        const T *column = profile + offsets[r];
        auto v_row = v_zero;
        const auto v_f =
            carry ? striped_column_pass<T, Ops, true>(column, prev, cur, e, segments, v_open,
                                                       v_extend, v_run, v_c, run, v_row)
                  : striped_column_pass<T, Ops, false>(column, prev, cur, e, segments, v_open,
                                                        v_extend, v_run, v_zero, run, v_row);
        const T best = V::horizontal_max(v_row);
        out.row_best.push_back(int64_t(best));
        carry = local_affine_needs_carry<T, Ops>(cur, v_f, v_open, v_run);
        if (carry)
            v_c = V::shift_lanes_up(
                detail::lane_prefix_max<T, Ops>(V::max(v_f, v_zero), run, segments), T(0));
        if constexpr (columns)
            fold_column_best<T, Ops>(cur, col_best, segments, carry, v_c, v_run);
        if constexpr (known) {
            if (best >= score) {
                if (best > score)
                    return false;  // not the pair's score: leave it to the full matrix
                return finish(cur, r + 1, score);
            }
        } else if (best > top) {
            top = best;
            end_row = r + 1;
            for (uint64_t s = 0; s < segments; ++s)
                V::store(saved + s * lanes, V::load(cur + s * lanes));
        }
        std::swap(prev, cur);
    }
    if constexpr (!known) {
        if (top > 0) {
            out.row_best.resize(end_row + 1);
            return finish(saved, end_row, top);
        }
    }
    return false;
}

// Whether the pass runs exactly on lanes of U: the known score bounds every
// H, so it needs the kernels' ceiling (the type's maximum less the largest
// substitution step) above it, and the negative side (a gap opened and
// extended, the substitution scores) inside U.
template <class U>
bool end_pass_fits(int64_t match, int64_t mismatch, int64_t open, int64_t extend,
                   int64_t score) {
    constexpr int64_t lo = std::numeric_limits<U>::min(), hi = std::numeric_limits<U>::max();
    return score <= hi - std::max<int64_t>({match, mismatch, 0}) &&
           std::min<int64_t>({open + extend, match, mismatch}) > lo;
}

template <class U, template <class> class Ops, bool columns, bool known = true>
std::optional<LocalEnd> end_pass(const uint8_t *query, uint64_t n, const uint8_t *target,
                                 uint64_t m, int64_t match, int64_t mismatch, int64_t open,
                                 int64_t extend, int64_t score) {
    FarrarAffineState<U> state;
    prepare_farrar_affine_into<U, Ops>(state, SwappedPair{{target, m}, {query, n}}, match,
                                       mismatch, open, extend);
    LocalEnd out;
    AlignedVector<U> col_best(columns ? state.h_cur.size() : 0, U(0));
    AlignedVector<U> saved(known ? 0 : state.h_cur.size(), U(0));
    if (!striped_end_rows<U, Ops, columns, known>(state, U(score), col_best.data(), out,
                                                  saved.data()))
        return std::nullopt;
    return out;
}

// The end-cell policy on the build's striped kernels, on the narrowest
// lanes the known score allows: no value where they do not apply (a
// positive gap score, 64-bit lanes on the portable build) or the pass does
// not reach the score.  columns: whether the end carries the column bests
// (else kNoColumnBound).
template <template <class> class Ops>
struct StripedEnd {
    template <class T, bool columns = true>
    static std::optional<LocalEnd> find(const uint8_t *query, uint64_t n, const uint8_t *target,
                                        uint64_t m, const Scores<T> &p, int64_t score) {
        const int64_t match = p.match, mismatch = p.mismatch, open = p.open, extend = p.extend;
        if (open > 0 || extend > 0 || n == 0 || m == 0)
            return std::nullopt;
        if (end_pass_fits<int8_t>(match, mismatch, open, extend, score))
            return end_pass<int8_t, Ops, columns>(query, n, target, m, match, mismatch, open,
                                                  extend, score);
        if (end_pass_fits<int16_t>(match, mismatch, open, extend, score))
            return end_pass<int16_t, Ops, columns>(query, n, target, m, match, mismatch, open,
                                                   extend, score);
        if (end_pass_fits<int32_t>(match, mismatch, open, extend, score))
            return end_pass<int32_t, Ops, columns>(query, n, target, m, match, mismatch, open,
                                                   extend, score);
        if constexpr (kPortableTier)
            return std::nullopt;
        else
            return end_pass<int64_t, Ops, columns>(query, n, target, m, match, mismatch, open,
                                                   extend, score);
    }

    // The same without a known score: the pass finds it (LocalEnd::score),
    // on the narrowest lanes that the most the shorter side could score
    // allows, and keeps no column bests.  No value where the pass does not
    // apply or no cell is positive.
    template <class T>
    static std::optional<LocalEnd> find_best(const uint8_t *query, uint64_t n,
                                             const uint8_t *target, uint64_t m,
                                             const Scores<T> &p) {
        const int64_t match = p.match, mismatch = p.mismatch, open = p.open, extend = p.extend;
        if (open > 0 || extend > 0 || n == 0 || m == 0)
            return std::nullopt;
        const __int128 most =
            __int128(std::max<int64_t>({match, mismatch, 0})) * __int128(std::min(n, m));
        if (most > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        const int64_t bound = int64_t(most);
        if (end_pass_fits<int8_t>(match, mismatch, open, extend, bound))
            return end_pass<int8_t, Ops, false, false>(query, n, target, m, match, mismatch,
                                                       open, extend, 0);
        if (end_pass_fits<int16_t>(match, mismatch, open, extend, bound))
            return end_pass<int16_t, Ops, false, false>(query, n, target, m, match, mismatch,
                                                        open, extend, 0);
        if (end_pass_fits<int32_t>(match, mismatch, open, extend, bound))
            return end_pass<int32_t, Ops, false, false>(query, n, target, m, match, mismatch,
                                                        open, extend, 0);
        return std::nullopt;
    }
};

}  // namespace affine_traceback

QV_NAMESPACE_END
