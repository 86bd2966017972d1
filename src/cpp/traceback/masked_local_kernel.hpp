// Masked striped local traceback for a linear gap score g <= 0: the striped
// local kernel records, per cell, where its value came from in two bit
// planes (one bit per lane, the lane masks of the vector comparisons), keeps
// the end cell, and a walk over the planes gives the operations.  One
// template over the lane type T and the build's vector operations.
//
// Recurrence, query position i, target position j:
//   H(i, j) = max(0, H(i-1, j-1) + s(i, j), F(i, j), E(i, j))
//   F(i, j) = max(F(i-1, j), H(i-1, j)) + g     ("D": gap along the query)
//   E(i, j) = max(E(i, j-1), H(i, j-1)) + g     ("I": gap along the target)
// The source of a positive cell is the diagonal unless a gap is strictly
// above it, then "D" unless E is strictly above F; the end cell is the
// highest score, then the smallest query end, then the smallest target end.
//
// Plane pair (plane0, plane1) of a cell: (1, 0) diagonal, (0, 1) "D",
// (1, 1) "I", (0, 0) the cell is 0 or padding (the walk stops).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/striped_ops.hpp"
#include "farrar/kernels/striped_state.hpp"

QV_NAMESPACE_BEGIN

// Two words per target column and segment; word (j - 1) * step + s holds
// the cells of column j (1-based) in segment s, bit l for lane l.
struct TracebackPlanes {
    uint64_t step = 0;
    std::vector<uint64_t> plane0;
    std::vector<uint64_t> plane1;

    // The word count 2 x target_len x segments is checked before anything
    // is allocated: a product that does not fit is refused as out of memory
    // instead of wrapping into a short buffer.
    TracebackPlanes(uint64_t target_len, uint64_t segments) : step(segments) {
        uint64_t words = 0, both = 0, bytes = 0;
        if (__builtin_mul_overflow(target_len, segments, &words) ||
            __builtin_mul_overflow(words, uint64_t(2), &both) ||
            __builtin_mul_overflow(both, uint64_t(sizeof(uint64_t)), &bytes))
            throw std::bad_alloc();
        plane0.assign(words, 0);
        plane1.assign(words, 0);
    }
};

// End cell of a local pass; ends are 1-based, so they are also the exclusive
// ends of the spans.  {0, 0, 0}: no positive cell.
struct BestCell {
    int64_t score = 0;
    uint64_t query_end = 0;
    uint64_t target_end = 0;
};

// Bit l of word s set where slot (s, l) holds a real query position.
inline std::vector<uint64_t> lane_mask(uint64_t query_len, uint64_t segments, std::size_t lanes) {
    std::vector<uint64_t> mask(segments, 0);
    for (uint64_t s = 0; s < segments; ++s)
        for (std::size_t l = 0; l < lanes; ++l)
            if (s + l * segments < query_len)
                mask[s] |= uint64_t(1) << l;
    return mask;
}

// Folds the lanes of `mask` (cells of segment s in column j) into best; h
// holds the segment's `lanes` values.  A lane above the best score is
// visited lane by lane; otherwise one equality test finds the lanes that tie
// the best score at a smaller query end (lanes are in increasing position
// order within a segment, so the lowest such lane is the one to take).
template <class T, template <class> class Ops>
QV_SIMD_TARGET inline void update_best_cell(uint64_t mask, uint64_t s, uint64_t j,
                                            uint64_t query_len, uint64_t segments,
                                            BestCell &best, const T *h) {
    using V = Ops<T>;
    if (mask == 0)
        return;
    const auto v_h = V::load(h);
    const auto v_best = V::broadcast(T(best.score));
    const uint64_t above = V::greater_mask(v_h, v_best) & mask;
    if (above != 0) {
        for (uint64_t bits = above; bits != 0; bits &= bits - 1) {
            const uint64_t l = uint64_t(__builtin_ctzll(bits));
            const uint64_t p = s + l * segments;
            if (p >= query_len)
                continue;
            const int64_t v = int64_t(h[l]);
            if (v > best.score ||
                (v == best.score && v > 0 &&
                 (p + 1 < best.query_end || (p + 1 == best.query_end && j < best.target_end))))
                best = BestCell{v, p + 1, j};
        }
        return;
    }
    if (best.score <= 0)
        return;
    uint64_t tied = V::equal_mask(v_h, v_best) & mask;
    if (tied == 0 || s + 1 >= best.query_end)
        return;
    // Lanes l with s + l * segments + 1 < query_end.
    const uint64_t front = (best.query_end - 1 - s + segments - 1) / segments;
    if (front < 64)
        tied &= (uint64_t(1) << front) - 1;
    if (tied == 0)
        return;
    const uint64_t l = uint64_t(__builtin_ctzll(tied));
    best.query_end = s + l * segments + 1;
    best.target_end = j;
}

// The state of one masked traceback: the work columns and profile of the
// striped local kernel over the pair, rows for the target's symbols.
template <class T, template <class> class Ops, class Pair>
FarrarLinearState<T> prepare_masked_local(const Pair &pair, int64_t match, int64_t mismatch,
                                          int64_t gap) {
    FarrarLinearState<T> state;
    detail::start_linear_state(state, gap, 0, pair.query.size());
    state.target_len = pair.target.size();
    detail::build_pair_profile<T, Ops<T>::lanes>(state, pair, T(match), T(mismatch));
    return state;
}

// The correction passes of column j (1-based) over its first-pass H in
// h_cur and its plane words p0, p1; v_f is the first pass's F after the last
// segment.  At most `lanes` passes.
template <class T, template <class> class Ops>
QV_SIMD_TARGET inline void masked_correction_passes(T *h_cur, const uint64_t *mask, uint64_t *p0,
                                                    uint64_t *p1, typename Ops<T>::vector v_f,
                                                    uint64_t j, uint64_t query_len,
                                                    uint64_t segments, T gap, BestCell &best) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const auto v_gap = V::broadcast(gap);
    const auto v_zero = V::zero();
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_f = V::shift_lanes_up(v_f, T(0));
        for (uint64_t s = 0; s < segments; ++s) {
            T *slot = h_cur + s * lanes;
            const auto v_cell = V::load(slot);
            const uint64_t up = V::greater_mask(v_f, v_cell) & mask[s];
            const uint64_t tie =
                V::equal_mask(v_f, v_cell) & V::greater_mask(v_f, v_zero) & mask[s];
            // Raised cells and tied cells that are not diagonal become "D".
            const uint64_t to_d = up | (tie & ~(p0[s] & ~p1[s]));
            p0[s] &= ~to_d;
            p1[s] |= to_d;
            if (up == 0)
                return;
            const auto v_raised = V::max(v_cell, v_f);
            V::store(slot, v_raised);
            update_best_cell<T, Ops>(up, s, j, query_len, segments, best, slot);
            v_f = V::add(v_raised, v_gap);
        }
    }
}

// Fills the planes for every column of the state's target and returns the
// end cell.  Both sides non-empty, g <= 0, planes sized for the state.
//
// First pass per column: the diagonal and E of each segment are whole
// vectors and F runs down the segments inside each lane; on ties it keeps the
// diagonal, takes F only strictly above it and E only strictly above both.
// Correction passes then carry F across the lane boundaries (the last
// segment's F enters segment 0 one lane up): a lane that F raises becomes
// "D", and an "I" cell that F ties becomes "D" (a diagonal cell stays).
// A pass may stop at the first segment that F raises nowhere: from there on
// F is H + g of that segment, a gap that the pass which set that H already
// ran down its lane and, at the lane's end, into the next one, so nothing
// further can rise or tie.  The E column keeps the first-pass values: an E
// that would start from a raised H is never above the F of the same cell
// (the same gaps in the other order), so it changes no value and no source.
template <class T, template <class> class Ops>
QV_SIMD_TARGET BestCell masked_local_fill(FarrarLinearState<T> &state, const uint64_t *mask,
                                          TracebackPlanes &planes) {
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;
    const uint64_t segments = state.segments;
    const uint64_t query_len = state.query_len;
    BestCell best;

    T *h_prev = state.h_prev.data();
    T *h_cur = state.h_cur.data();
    T *e = state.e.data();
    std::fill(state.h_prev.begin(), state.h_prev.end(), T(0));
    std::fill(state.e.begin(), state.e.end(), T(0));
    const T *profile = state.profile.data();
    const auto v_gap = V::broadcast(state.gap);
    const auto v_zero = V::zero();
    auto v_best = v_zero;

    uint64_t *p0 = planes.plane0.data();
    uint64_t *p1 = planes.plane1.data();
    uint64_t j = 0;
    for (const uint64_t offset : state.column_offsets) {
        ++j;
        const T *row = profile + offset;
        auto v_h = V::shift_lanes_up(V::load(h_prev + (segments - 1) * lanes), T(0));
        auto v_f = v_zero;
        for (uint64_t s = 0; s < segments; ++s) {
            const auto v_diag = V::add(v_h, V::load(row + s * lanes));
            const auto v_e = V::load(e + s * lanes);
            const auto v_m = V::max(v_diag, v_f);
            const auto v_cell = V::max(V::max(v_m, v_e), v_zero);
            const uint64_t positive = V::greater_mask(v_cell, v_zero) & mask[s];
            const uint64_t from_e = V::greater_mask(v_e, v_m) & positive;
            const uint64_t from_f = V::greater_mask(v_f, v_diag) & positive & ~from_e;
            p0[s] = positive & ~from_f;
            p1[s] = from_e | from_f;
            T *slot = h_cur + s * lanes;
            V::store(slot, v_cell);
            // The routine runs only for a segment that beats or ties the best
            // score; the test against the kept best vector is all that most
            // segments cost.
            if ((V::greater_mask(v_cell, v_best) | V::equal_mask(v_cell, v_best)) & positive) {
                update_best_cell<T, Ops>(positive, s, j, query_len, segments, best, slot);
                v_best = V::broadcast(T(best.score));
            }
            V::store(e + s * lanes, V::add(V::max(v_e, v_cell), v_gap));
            v_f = V::add(V::max(v_f, v_cell), v_gap);
            v_h = V::load(h_prev + s * lanes);
        }

        masked_correction_passes<T, Ops>(h_cur, mask, p0, p1, v_f, j, query_len, segments,
                                         state.gap, best);
        std::swap(h_prev, h_cur);
        p0 += segments;
        p1 += segments;
    }
    return best;
}

// Walks the planes back from (query_end, target_end) and hands each
// operation letter, from the alignment's end towards its start, to emit.
// Leaves i and j at the start of the spans.
template <class Emit>
void walk_masked_planes(const uint8_t *query, const uint8_t *target,
                        const TracebackPlanes &planes, uint64_t &i, uint64_t &j, uint64_t lanes,
                        Emit &&emit) {
    const uint64_t step = planes.step;
    if (step == 0)
        return;
    const uint64_t *p0 = planes.plane0.data();
    const uint64_t *p1 = planes.plane1.data();
    while (i > 0 && j > 0) {
        const uint64_t p = i - 1;
        const uint64_t lane = p / step;
        if (lane >= lanes)
            break;
        const uint64_t word = (j - 1) * step + p % step;
        const unsigned b0 = unsigned(p0[word] >> lane) & 1;
        const unsigned b1 = unsigned(p1[word] >> lane) & 1;
        if (b0 && !b1) {
            emit(query[p] == target[j - 1] ? '=' : 'X');
            --i;
            --j;
        } else if (b0) {
            emit('I');
            --j;
        } else if (b1) {
            emit('D');
            --i;
        } else {
            break;
        }
    }
}

// The fill and the end cell of one pair (channel ids); the planes are sized
// here and kept by the caller for the walk.  An empty
// side or no positive cell gives {0, 0, 0} and leaves the planes empty.
template <class T, template <class> class Ops, class Pair>
BestCell masked_local_pass(const Pair &pair, int64_t match, int64_t mismatch, int64_t gap,
                           TracebackPlanes &planes) {
    if (pair.query.empty() || pair.target.empty())
        return BestCell{};
    // The planes are the largest buffer, so their size is checked first.
    planes = TracebackPlanes(pair.target.size(), striped_segments(pair.query.size(), Ops<T>::lanes));
    FarrarLinearState<T> state = prepare_masked_local<T, Ops>(pair, match, mismatch, gap);
    const std::vector<uint64_t> mask = lane_mask(state.query_len, state.segments, Ops<T>::lanes);
    return masked_local_fill<T, Ops>(state, mask.data(), planes);
}

QV_NAMESPACE_END
