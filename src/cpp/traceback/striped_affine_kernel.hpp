// Striped affine-gap tracebacks: a local and a global fill that record one
// `AffineDirection` byte per cell in striped order, and the walk that turns
// the bytes into operations.  One template per fill over the score type T
// and the build's vector operations; the walk is one function for all.
//
// Recurrence (Gotoh), DP row i (query position i - 1), column j (target
// position j - 1), open o and extend x both <= 0:
//   E(i, j) = max(E(i, j-1) + x, H(i, j-1) + o)     "I": target against gaps
//   F(i, j) = max(F(i-1, j) + x, H(i-1, j) + o)     "D": query against gaps
//   H(i, j) = max(H(i-1, j-1) + s(i, j), E(i, j), F(i, j))   (local: and 0)
// Global borders: H(0, 0) = 0, H(0, j) = o + x (j-1), H(i, 0) = o + x (i-1).
//
// AffineDirection byte: bits 0-1 the source of H (0 stop, 1 diagonal, 2 F,
// 3 E), bit 2 F(i, j) extends F(i-1, j), bit 3 E(i, j) extends E(i, j-1)
// (ties between extending and opening count as extension), bits 4-7 zero.
// Source ties: D >= F takes the diagonal, E only when strictly above both.
//
// Layout: column j (0 .. target_len, column 0 unused) starts at byte
// j x S x L; query position p lies at (p mod S) x L + p div S, so the L
// bytes of one segment are contiguous in lane order.  Padding slots (p >=
// query_len) are never written.
//
// The first pass of a column starts F at segment 0 of every lane from 0
// (local) or minus infinity (global, lanes above 0); the correction then
// carries the F leaving each lane into the lane above.  Each slot's current
// F is kept in a column of its own: wherever the carry beats it, the cell's
// deletion bit is rewritten from the carry's flag even when H stays, so
// bit 2 always describes the cell's final F and the walk never leaves a
// gap early; where the carry beats H as well, the source becomes 2.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/lane_prefix.hpp"
#include "farrar/kernels/striped_ops.hpp"
#include "traceback/masked_local_kernel.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

constexpr uint8_t kAffineSourceBits = 3;
constexpr uint8_t kAffineDeletionExtends = 4;
constexpr uint8_t kAffineInsertionExtends = 8;

namespace detail {

inline uint64_t all_lanes_mask(uint64_t lanes) {
    return lanes >= 64 ? ~uint64_t(0) : (uint64_t(1) << lanes) - 1;
}

// The zero-filled direction matrix, (target_len + 1) x segments x lanes
// bytes; a size that does not fit 64 bits is refused as out of memory.
inline std::vector<uint8_t> make_affine_directions(uint64_t target_len, uint64_t segments,
                                                   uint64_t lanes) {
    uint64_t column = 0, columns = 0, total = 0;
    if (__builtin_mul_overflow(segments, lanes, &column) ||
        __builtin_add_overflow(target_len, uint64_t(1), &columns) ||
        __builtin_mul_overflow(columns, column, &total))
        throw std::bad_alloc();
    return std::vector<uint8_t>(total, 0);
}

}  // namespace detail

// Walks the direction bytes back from (query_end, target_end) and fills
// `out`.  Local walks stop at a source of 0 or a border; global walks run
// the rest of a border as one gap run.
inline void walk_affine_directions(AlignmentPath &out, const uint8_t *query, uint64_t query_len,
                                   const uint8_t *target, uint64_t target_len,
                                   const std::vector<uint8_t> &directions, int64_t score,
                                   uint64_t query_end, uint64_t target_end, bool local,
                                   uint64_t segments, uint64_t lanes) {
    std::string ops;
    ops.reserve(query_len + target_len);
    uint64_t i = query_end, j = target_end;
    const uint64_t column = segments * lanes;
    const auto byte_at = [&](uint64_t row, uint64_t col) {
        const uint64_t p = row - 1;
        return directions[col * column + (p % segments) * lanes + p / segments];
    };
    enum class State { h, deletion, insertion };
    State state = State::h;
    while (i != 0 || j != 0) {
        if (state == State::h) {
            if (i == 0 || j == 0) {
                if (!local) {
                    ops.append(i == 0 ? j : i, i == 0 ? 'I' : 'D');
                    i = j = 0;
                }
                break;
            }
            const uint8_t source = byte_at(i, j) & kAffineSourceBits;
            if (source == 0)
                break;
            if (source == 1) {
                ops.push_back(query[i - 1] == target[j - 1] ? '=' : 'X');
                --i;
                --j;
            } else {
                state = source == 2 ? State::deletion : State::insertion;
            }
        } else {
            // One gap column: a deletion steps along the query, an insertion
            // along the target.  Reaching the border ends the walk; a global
            // walk then runs the rest of the other side as one gap run.
            const bool deletion = state == State::deletion;
            uint64_t &along = deletion ? i : j;
            uint64_t &other = deletion ? j : i;
            ops.push_back(deletion ? 'D' : 'I');
            if (along == 1) {
                along = 0;
                if (!local) {
                    ops.append(other, deletion ? 'I' : 'D');
                    other = 0;
                }
                break;
            }
            const uint8_t extends = deletion ? kAffineDeletionExtends : kAffineInsertionExtends;
            const uint8_t byte = byte_at(i, j);
            --along;
            if (!(byte & extends))
                state = State::h;
        }
    }
    std::reverse(ops.begin(), ops.end());
    out = make_alignment_path(score, i, query_end, j, target_end, ops);
}

namespace detail {

// The work area of one fill besides the state's columns.
template <class T>
struct AffineFillWork {
    std::vector<uint8_t> directions;
    // Bit l of insertion_extend_flags[s]: the flag of slot (s, l), first
    // bit 3 of the cell in the current column, then the flag for E of the
    // next column.
    std::vector<uint64_t> insertion_extend_flags;
    // Each slot's current F in the current column, so that a carry raising F
    // alone still rewrites the deletion bit.
    AlignedVector<T> f_column;
    // The closed form's lane scan: F leaving each lane, carry entering it.
    AlignedVector<T> f_leaving;
    AlignedVector<T> carry;
    // Bit l set where slot (s, l) holds a query position.
    std::vector<uint64_t> valid;
    BestCell best;
};

// One sweep of the carry C (with its flags) down the segments of column j.
// Returns false when it stopped early: at a segment where C beats no
// slot's F, it beats none further down (the slot's F already steps by
// max(o, x) from one segment to the next, as the carry does), and what
// leaves the lane is dominated by values earlier passes already carried,
// so no later pass can change anything either.
template <class T, template <class> class Ops, bool global>
QV_SIMD_TARGET bool affine_sweep(FarrarAffineState<T> &state, T *h_cur, AffineFillWork<T> &w,
                                 uint8_t *column, uint64_t j, typename Ops<T>::vector &v_c,
                                 uint64_t &carry_flags) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const uint64_t segments = state.segments;
    const auto v_open = V::broadcast(state.gap_open);
    const auto v_extend = V::broadcast(state.gap_extend);
    T *e = state.e.data();
    T *f_col = w.f_column.data();
    for (uint64_t s = 0; s < segments; ++s) {
        const uint64_t valid = w.valid[s];
        T *h_slot = h_cur + s * lanes;
        T *f_slot = f_col + s * lanes;
        const auto v_h_old = V::load(h_slot);
        const auto v_f_old = V::load(f_slot);
        const uint64_t up_f = V::greater_mask(v_c, v_f_old) & valid;
        if (up_f == 0)
            return false;
        // H >= F in every slot, so a raised H is a raised F.
        const uint64_t up_h = V::greater_mask(v_c, v_h_old) & valid;
        uint8_t *bytes = column + s * lanes;
        auto v_h = v_h_old;
        if (up_h != 0) {
            v_h = V::max(v_h_old, v_c);
            V::store(h_slot, v_h);
            if constexpr (!global)
                update_best_cell<T, Ops>(up_h, s, j, state.query_len, segments, w.best, h_slot);
            T *e_slot = e + s * lanes;
            const auto v_e_old = V::load(e_slot);
            const auto v_h_open = V::add(v_h, v_open);
            w.insertion_extend_flags[s] &= ~(V::greater_mask(v_h_open, v_e_old) & valid);
            V::store(e_slot, V::max(v_e_old, v_h_open));
        }
        // A raised H takes its source from F (2); every raised F, under a
        // raised H or not, takes the carry's deletion bit.
        V::merge_lane_bits(bytes, up_h, up_h, up_f | up_h, 0, 0, ~uint64_t(0), carry_flags, 0);
        V::store(f_slot, V::max(v_f_old, v_c));
        const auto v_h_open = V::add(v_h, v_open);
        const auto v_c_extend = global ? V::add_keep_min(v_c, v_extend) : V::add(v_c, v_extend);
        carry_flags = ~V::greater_mask(v_h_open, v_c_extend);
        v_c = V::max(v_c_extend, v_h_open);
    }
    return true;
}

// The closed form's carry (o <= x <= 0): the F entering segment 0 of each
// lane, by a scan over the lanes.  The F leaving lane l is the larger of
// the first pass's (f_leaving[l], with its flag in bit l of `deletion`) and
// the carried one extended through the lane's S segments (`step` = S x x):
// with o <= x, extension beats any close and reopen on the way.  Writes
// carry[0 .. lanes) and its flags; returns whether any lane carries a value
// that can change a cell (local: above 0).  Baseline code reading memory,
// kept out of line so the lane reads never become lane extracts of the
// tier's registers.
template <class T, bool global>
__attribute__((noinline)) bool closed_form_carry(const T *f_leaving, uint64_t deletion,
                                                 uint64_t lanes, int64_t step, T *carry,
                                                 uint64_t &flags) {
    constexpr T lowest = std::numeric_limits<T>::min();
    const T edge = global ? lowest : T(0);
    flags = 0;
    bool any = false;
    int64_t x_val = f_leaving[0];
    uint64_t x_flag = deletion & 1;
    carry[0] = edge;
    for (uint64_t l = 1; l < lanes; ++l) {
        const int64_t out_l = f_leaving[l];
        const uint64_t out_flag = (deletion >> l) & 1;
        const bool live = global ? x_val != int64_t(lowest) : x_val > 0;
        if (live) {
            carry[l] = T(x_val);
            flags |= x_flag << l;
            any = true;
            if (x_val + step >= out_l) {
                x_val += step;
                x_flag = 1;
            } else {
                x_val = out_l;
                x_flag = out_flag;
            }
        } else {
            carry[l] = edge;
            x_val = out_l;
            x_flag = out_flag;
        }
    }
    return any;
}

// The first pass of column j, then its correction.  `closed`: the lane
// scan of o <= x <= 0 and one sweep; otherwise lazy passes, at most
// `lanes`, until a sweep stops early.
template <class T, template <class> class Ops, bool global>
QV_SIMD_TARGET void affine_fill_column(FarrarAffineState<T> &state, const T *row, T *h_prev,
                                       T *h_cur, AffineFillWork<T> &w, uint64_t j, bool closed,
                                       T top_diag, T top_f) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    const uint64_t segments = state.segments;
    const auto v_open = V::broadcast(state.gap_open);
    const auto v_extend = V::broadcast(state.gap_extend);
    const auto v_zero = V::zero();
    T *e = state.e.data();
    T *f_col = w.f_column.data();
    uint8_t *column = w.directions.data() + j * segments * lanes;

    auto v_diag = V::shift_lanes_up(V::load(h_prev + (segments - 1) * lanes), top_diag);
    auto v_f = global ? V::shift_lanes_up(V::broadcast(lowest), top_f) : v_zero;
    auto v_best = V::broadcast(T(w.best.score));
    uint64_t deletion_extend_flags = 0;
    for (uint64_t s = 0; s < segments; ++s) {
        const uint64_t valid = w.valid[s];
        const auto v_d = V::add(v_diag, V::load(row + s * lanes));
        const auto v_e = V::load(e + s * lanes);
        const auto v_m = V::max(v_d, v_f);
        auto v_h = V::max(v_m, v_e);
        if constexpr (!global)
            v_h = V::max(v_h, v_zero);
        V::store(h_cur + s * lanes, v_h);
        V::store(f_col + s * lanes, v_f);
        const uint64_t from_f = V::greater_mask(v_f, v_d);
        const uint64_t from_e = V::greater_mask(v_e, v_m);
        uint64_t b0 = (from_e | ~from_f) & valid;
        uint64_t b1 = (from_e | from_f) & valid;
        if constexpr (!global) {
            const uint64_t positive = V::greater_mask(v_h, v_zero) & valid;
            b0 &= positive;
            b1 &= positive;
            // Most segments cost only this test against the kept best.
            if ((V::greater_mask(v_h, v_best) | V::equal_mask(v_h, v_best)) & positive) {
                update_best_cell<T, Ops>(positive, s, j, state.query_len, segments, w.best,
                                         h_cur + s * lanes);
                v_best = V::broadcast(T(w.best.score));
            }
        }
        V::store_lane_bits(column + s * lanes, b0, b1, deletion_extend_flags & valid,
                           w.insertion_extend_flags[s]);
        const auto v_h_open = V::add(v_h, v_open);
        const auto v_e_extend = V::add(v_e, v_extend);
        V::store(e + s * lanes, V::max(v_e_extend, v_h_open));
        w.insertion_extend_flags[s] = ~V::greater_mask(v_h_open, v_e_extend) & valid;
        // Only the F entering segment 0 holds minus infinity in a real slot.
        const auto v_f_extend =
            (global && s == 0) ? V::add_keep_min(v_f, v_extend) : V::add(v_f, v_extend);
        deletion_extend_flags = ~V::greater_mask(v_h_open, v_f_extend) & valid;
        v_f = V::max(v_f_extend, v_h_open);
        v_diag = V::load(h_prev + s * lanes);
    }

    const T edge = global ? lowest : T(0);
    const uint64_t all = all_lanes_mask(lanes);
    if (closed) {
        // Local: a carry of at most 0 changes nothing, so without a
        // positive F leaving any lane there is nothing to scan.
        if (!global && !V::any_greater(v_f, v_zero))
            return;
        if constexpr (!global) {
            // The same carry in vector steps: with every F floored at 0 (a
            // carry of 0 is the edge's), the F leaving lane l is the prefix
            // maximum of the floored F stepped by S x per lane, and its flag
            // is 1 where the carried value extended reaches the lane's own.
            const auto v_out = V::max(v_f, v_zero);
            const auto v_leaving = lane_prefix_max<T, Ops>(v_out, state.gap_extend, segments);
            auto v_c = V::shift_lanes_up(v_leaving, T(0));
            const auto v_step = V::broadcast(lane_step<T>(state.gap_extend, segments, 1));
            const uint64_t from_out = V::greater_mask(v_out, V::add(v_c, v_step));
            const uint64_t live = V::greater_mask(v_leaving, v_zero);
            uint64_t flags = (((~from_out | deletion_extend_flags) & live) << 1) & all;
            if (((live << 1) & all) != 0)
                affine_sweep<T, Ops, global>(state, h_cur, w, column, j, v_c, flags);
            return;
        }
        V::store(w.f_leaving.data(), v_f);
        uint64_t flags = 0;
        const bool any = closed_form_carry<T, global>(w.f_leaving.data(), deletion_extend_flags, lanes,
                                                      int64_t(state.gap_extend) *
                                                          int64_t(segments),
                                                      w.carry.data(), flags);
        if (global || any) {
            auto v_c = V::load(w.carry.data());
            affine_sweep<T, Ops, global>(state, h_cur, w, column, j, v_c, flags);
        }
        return;
    }
    auto v_c = v_f;
    uint64_t flags = deletion_extend_flags;
    for (uint64_t pass = 0; pass < lanes; ++pass) {
        v_c = V::shift_lanes_up(v_c, edge);
        flags = (flags << 1) & all;
        if (!affine_sweep<T, Ops, global>(state, h_cur, w, column, j, v_c, flags))
            return;
    }
}

// Every column of the state's target; the work area is sized by the caller.
template <class T, template <class> class Ops, bool global>
QV_SIMD_TARGET void affine_fill_columns(FarrarAffineState<T> &state, AffineFillWork<T> &w,
                                        uint64_t target_len, bool closed) {
    const T o = state.gap_open, x = state.gap_extend;
    T *h_prev = state.h_prev.data();
    T *h_cur = state.h_cur.data();
    const T *profile = state.profile.data();
    for (uint64_t j = 1; j <= target_len; ++j) {
        // Row 0 of the global form: H(0, j - 1) on the diagonal and
        // F(1, j) = H(0, j) + o entering lane 0 (arithmetic in T).
        T top_diag = 0, top_f = 0;
        if constexpr (global) {
            top_diag = j == 1 ? T(0) : T(int64_t(o) + int64_t(x) * int64_t(j - 2));
            top_f = T(2 * int64_t(o) + int64_t(x) * int64_t(j - 1));
        }
        affine_fill_column<T, Ops, global>(state, profile + state.column_offsets[j - 1], h_prev,
                                           h_cur, w, j, closed, top_diag, top_f);
        std::swap(h_prev, h_cur);
    }
}

}  // namespace detail

// The local alignment (global = false) or the global one of the state's
// query and target (channel ids), gap scores of at most 0; the state comes
// from prepare_farrar_affine for this very pair and its work columns are
// overwritten.  Set-up, fill and walk.  Only the fill runs the wide
// instructions: the buffers are built and the walk made in baseline code (a
// zero-filled structure inside a target function may be stored with the
// widest registers the target has, wider than the tier keeps to).
template <class T, template <class> class Ops, bool global>
void striped_affine_traceback(AlignmentPath &out, FarrarAffineState<T> &state,
                              const uint8_t *query, uint64_t query_len, const uint8_t *target,
                              uint64_t target_len) {
    using namespace detail;
    using V = Ops<T>;
    static_assert(StripedOps<V>);
    constexpr uint64_t lanes = V::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    const T o = state.gap_open, x = state.gap_extend;
    if (query_len == 0 || target_len == 0) {
        out = empty_side_path(query_len, target_len, o, x, !global);
        return;
    }
    const uint64_t segments = state.segments;
    AffineFillWork<T> w;
    w.directions = make_affine_directions(target_len, segments, lanes);
    w.insertion_extend_flags.assign(segments, 0);
    w.f_column.resize(segments * lanes);
    w.valid = lane_mask(query_len, segments, lanes);
    w.f_leaving.assign(lanes, T(0));
    w.carry.assign(lanes, T(0));
    if constexpr (global) {
        reset_global_affine_boundary<T, Ops>(state);
        state.h_cur.assign(segments * lanes, lowest);
    } else {
        state.h_prev.assign(segments * lanes, T(0));
        state.h_cur.assign(segments * lanes, T(0));
        state.e.assign(segments * lanes, T(0));
    }
    affine_fill_columns<T, Ops, global>(state, w, target_len, o <= x && x <= 0);
    // After an odd number of columns the last one is in h_cur's storage.
    const T *last_column = (target_len % 2 == 1) ? state.h_cur.data() : state.h_prev.data();
    if constexpr (global) {
        const uint64_t last = query_len - 1;
        const int64_t score = int64_t(last_column[(last % segments) * lanes + last / segments]);
        walk_affine_directions(out, query, query_len, target, target_len, w.directions, score,
                               query_len, target_len, false, segments, lanes);
    } else {
        walk_affine_directions(out, query, query_len, target, target_len, w.directions,
                               w.best.score, w.best.query_end, w.best.target_end, true,
                               segments, lanes);
    }
}

QV_NAMESPACE_END
