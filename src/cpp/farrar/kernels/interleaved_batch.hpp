// One target per lane: the batch loops' faster road for queries of many
// positions over few distinct symbols.  Each vector holds one cell of up to
// `lanes` targets at once, so a cell costs a handful of lane operations
// shared by all of them and no carry between lanes is needed, where the
// striped kernels pay a lazy-F correction per column of every target.
//
// Recurrence (Gotoh; a linear gap is open == extend), query position i,
// target position j, open o and extend x:
//   E(i, j) = max(E(i, j-1) + x, H(i, j-1) + o)     gap along the target
//   F(i, j) = max(F(i-1, j) + x, H(i-1, j) + o)     gap along the query
//   H(i, j) = max(H(i-1, j-1) + s(i, j), E(i, j), F(i, j)[, 0 when local])
// Global: H(-1, -1) = 0, H(-1, j) = o + x j, H(i, -1) = o + x i, the score
// is H(n-1, m-1).  Local: H(-1, j) = H(i, -1) = 0, the score is the largest
// H.  E(i, -1) and F(-1, j) are minus infinity; E(i, 0) and F(0, j) are
// formed directly from the border (H + o), so no lane ever holds minus
// infinity and every addition is a plain wrapping one: the kernel width
// keeps every alignment score, and so every cell, within T.
//
// The targets of a group share the columns up to the longest one; past a
// target's end its lane reads the substitution score 0.  Global scores are
// read at each target's own last column, so what follows never matters;
// local scores (gap scores of at most 0 only) take the largest cell of the
// lane, and a cell past the end is at most the largest of its sources
// (score 0 on the diagonal, gap scores of at most 0), so it never exceeds a
// real cell or 0.
#pragma once

#include <algorithm>
#include <concepts>
#include <limits>
#include <cstdint>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/backend_required.hpp"
#include "core/config.hpp"
#include "farrar/kernels/closed_form.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/profile.hpp"
#include "farrar/kernels/striped_ops.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

template <class T>
constexpr T lane_wrap(uint64_t v) {
    return T(std::make_unsigned_t<T>(v));
}

template <class T>
constexpr uint64_t lane_bits(T v) {
    return uint64_t(std::make_unsigned_t<T>(v));
}

template <class V>
concept SelectsEqual = requires(typename V::vector v) {
    { V::select_equal(v, v, v, v) } -> std::same_as<typename V::vector>;
};

// The substitution scores of one target column for every query class:
// row[c x lanes + l] = match where lane l's symbol is class c, 0 past the
// lane's target, the mismatch score otherwise.  `codes` holds the lane's
// class, `classes` for a symbol no query position holds, `classes` + 1 past
// the target's end.  Two lane selects per class where the ops have them.
template <class T, template <class> class Ops>
QV_SIMD_TARGET __attribute__((always_inline)) inline void interleaved_column_scores(
    const T *codes, uint64_t classes, T match, T mismatch, T *row) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    if constexpr (SelectsEqual<V>) {
        const auto v_codes = V::load(codes);
        const auto v_match = V::broadcast(match);
        const auto v_other = V::select_equal(v_codes, V::broadcast(lane_wrap<T>(classes + 1)),
                                             V::zero(), V::broadcast(mismatch));
        for (uint64_t c = 0; c < classes; ++c)
            V::store(row + c * lanes,
                     V::select_equal(v_codes, V::broadcast(lane_wrap<T>(c)), v_match, v_other));
    } else {
        for (uint64_t l = 0; l < lanes; ++l) {
            const uint64_t code = lane_bits(codes[l]);
            const T other = code == classes + 1 ? T(0) : mismatch;
            for (uint64_t c = 0; c < classes; ++c) row[c * lanes + l] = code == c ? match : other;
        }
    }
}

// Whether a checked group should stop after column j (asked every 16
// columns): the lanes still within the ceiling, run to the end here, would
// save less than the remaining columns cost, with every other lane certain
// to run again on the batch's `rescue_lanes` wide lanes.  0 never stops.
inline bool interleaved_group_gives_up(uint64_t over, uint64_t members_mask, uint64_t j,
                                       uint64_t columns, uint64_t rescue_lanes) {
    if (rescue_lanes == 0 || (j & 15) != 15 || j + 1 >= columns)
        return false;
    const uint64_t survivors = uint64_t(__builtin_popcountll(members_mask & ~over));
    return survivors * columns < rescue_lanes * (columns - j - 1);
}

// After column j of a group: a local run asks whether to give up (true:
// stop and mark every lane); a global run reads the score of each lane whose
// target ends at j.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET __attribute__((always_inline)) inline bool interleaved_column_end(
    const T *h_col, uint64_t n, uint64_t j, uint64_t columns, const uint64_t *lengths,
    int64_t *out, typename Ops<T>::vector v_best, T ceiling, uint64_t members_mask,
    uint64_t rescue_lanes) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    if constexpr (local) {
        return interleaved_group_gives_up(V::greater_mask(v_best, V::broadcast(ceiling)),
                                          members_mask, j, columns, rescue_lanes);
    } else {
        const T *last = h_col + (n - 1) * lanes;
        for (uint64_t l = 0; l < lanes; ++l)
            if (lengths[l] == j + 1)
                out[l] = int64_t(last[l]);
        return false;
    }
}

// The end of a group run: a local run writes each lane's best and returns
// the lanes whose best before the last column passed the ceiling; a global
// run has written its scores and returns 0.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET __attribute__((always_inline)) inline uint64_t interleaved_group_end(
    int64_t *out, typename Ops<T>::vector v_best, typename Ops<T>::vector v_before_last,
    T ceiling) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    if constexpr (local) {
        alignas(64) T best[lanes];
        V::store(best, v_best);
        for (uint64_t l = 0; l < lanes; ++l) out[l] = int64_t(best[l]);
        return V::greater_mask(v_before_last, V::broadcast(ceiling));
    } else {
        return 0;
    }
}

// One group of targets over `columns` target positions.  codes holds, for
// target position j, the lane vector of classes at j x lanes (see
// interleaved_column_scores); query_class[i] is the class of query position
// i; `row` is scratch for classes x lanes values.  Global: out[l] = H(n-1,
// lengths[l] - 1) for every lane with lengths[l] > 0; local: out[l] = the
// lane's largest cell.
//
// Local runs on lanes that may be too narrow: every cell of a column is at
// most the lane's best before it plus the largest substitution step, so a
// lane whose best stays within `ceiling` up to the group's last column is
// exact; the returned mask marks the lanes that did not (lanes never mix,
// so the others keep their scores).  A run that gives up early
// (interleaved_group_gives_up, lanes `members_mask`) marks every lane.
// Global runs return 0.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET uint64_t interleaved_group_run(const T *codes, uint64_t classes, T match,
                                              T mismatch, T *row, const uint16_t *query_class,
                                              uint64_t n, uint64_t columns, T open, T extend,
                                              T *h_col, T *e_col, const uint64_t *lengths,
                                              int64_t *out, T ceiling, uint64_t members_mask,
                                              uint64_t rescue_lanes) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const uint64_t o = lane_bits(open), x = lane_bits(extend);
    const auto v_open = V::broadcast(open);
    const auto v_extend = V::broadcast(extend);
    const auto v_zero = V::zero();
    // Column -1: H(i, -1), and an E that gives E(i, 0) = H(i, -1) + o.
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t h0 = local ? 0 : o + x * i;
        V::store(h_col + i * lanes, V::broadcast(lane_wrap<T>(h0)));
        V::store(e_col + i * lanes, V::broadcast(lane_wrap<T>(h0 + o - x)));
    }
    auto v_best = v_zero;
    auto v_before_last = v_zero;
    for (uint64_t j = 0; j < columns; ++j) {
        interleaved_column_scores<T, Ops>(codes + j * lanes, classes, match, mismatch, row);
        if (j + 1 == columns)
            v_before_last = v_best;
        // Row -1: H(-1, j - 1) on the diagonal, F(0, j) = H(-1, j) + o.
        const uint64_t top_diag = local || j == 0 ? 0 : o + x * (j - 1);
        const uint64_t top_f = local ? o : o + x * j + o;
        auto v_diag = V::broadcast(lane_wrap<T>(top_diag));
        auto v_f = V::broadcast(lane_wrap<T>(top_f));
        for (uint64_t i = 0; i < n; ++i) {
            T *h_slot = h_col + i * lanes;
            T *e_slot = e_col + i * lanes;
            const auto v_left = V::load(h_slot);
            const auto v_e = V::max(V::add(V::load(e_slot), v_extend), V::add(v_left, v_open));
            auto v_h = V::max(V::add(v_diag, V::load(row + uint64_t(query_class[i]) * lanes)),
                              V::max(v_e, v_f));
            if constexpr (local) {
                v_h = V::max(v_h, v_zero);
                v_best = V::max(v_best, v_h);
            }
            V::store(e_slot, v_e);
            V::store(h_slot, v_h);
            v_f = V::max(V::add(v_f, v_extend), V::add(v_h, v_open));
            v_diag = v_left;
        }
        if (interleaved_column_end<T, Ops, local>(h_col, n, j, columns, lengths, out, v_best,
                                                  ceiling, members_mask, rescue_lanes))
            return ~uint64_t(0);
    }
    return interleaved_group_end<T, Ops, local>(out, v_best, v_before_last, ceiling);
}

// The same for a linear gap g (open == extend): E(i, j) = H(i, j-1) + g and
// F(i, j) = H(i-1, j) + g, because E and F never exceed the H they come
// from, so neither needs a column of its own and a cell costs two loads
// and one store fewer.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET uint64_t interleaved_linear_group_run(const T *codes, uint64_t classes, T match,
                                                     T mismatch, T *row,
                                                     const uint16_t *query_class, uint64_t n,
                                                     uint64_t columns, T gap, T *h_col,
                                                     const uint64_t *lengths, int64_t *out,
                                                     T ceiling, uint64_t members_mask,
                                                     uint64_t rescue_lanes) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const uint64_t g = lane_bits(gap);
    const auto v_gap = V::broadcast(gap);
    const auto v_zero = V::zero();
    // Column -1: H(i, -1).
    for (uint64_t i = 0; i < n; ++i)
        V::store(h_col + i * lanes, V::broadcast(lane_wrap<T>(local ? 0 : g * (i + 1))));
    auto v_best = v_zero;
    auto v_before_last = v_zero;
    for (uint64_t j = 0; j < columns; ++j) {
        interleaved_column_scores<T, Ops>(codes + j * lanes, classes, match, mismatch, row);
        if (j + 1 == columns)
            v_before_last = v_best;
        // Row -1: H(-1, j - 1) on the diagonal, H(-1, j) above.
        auto v_diag = V::broadcast(lane_wrap<T>(local ? 0 : g * j));
        auto v_up = V::broadcast(lane_wrap<T>(local ? 0 : g * (j + 1)));
        for (uint64_t i = 0; i < n; ++i) {
            T *h_slot = h_col + i * lanes;
            const auto v_left = V::load(h_slot);
            auto v_h = V::max(V::add(v_diag, V::load(row + uint64_t(query_class[i]) * lanes)),
                              V::add(V::max(v_left, v_up), v_gap));
            if constexpr (local) {
                v_h = V::max(v_h, v_zero);
                v_best = V::max(v_best, v_h);
            }
            V::store(h_slot, v_h);
            v_up = v_h;
            v_diag = v_left;
        }
        if (interleaved_column_end<T, Ops, local>(h_col, n, j, columns, lengths, out, v_best,
                                                  ceiling, members_mask, rescue_lanes))
            return ~uint64_t(0);
    }
    return interleaved_group_end<T, Ops, local>(out, v_best, v_before_last, ceiling);
}

// What every group of a batch shares: the query's classes, the class code
// of every profile row, the scores and the batch's own lane width.
struct InterleavedBatch {
    uint64_t n = 0;
    uint64_t classes = 0;
    std::vector<uint16_t> query_class;
    uint16_t code_of_row[256] = {};
    double per_row = 0;
    int64_t match = 0, mismatch = 0, open = 0, extend = 0;
    uint32_t width = 0;
};

// Scores, lanes of U at a time, the groups of `order` (longest first) that
// fill at least half their lane cells; writes their scores and flags.
// Local groups whose lanes U turned out too narrow for leave those lanes'
// targets unflagged; global groups run only where U holds every value of
// the group (its tight bound), the others are left whole.
//
// A checked pass (`rescue_lanes`, the batch's own lane count, non-zero)
// stops trying once more than half the targets it ran have to go round
// again: long similar targets overflow 8 bits, and their groups cost a
// pass more than they save.
template <class U, template <class> class Ops, bool local, class State>
void interleaved_groups(const State &batch, const InterleavedBatch &shared,
                        const std::vector<std::size_t> &order, std::vector<int64_t> &scores,
                        std::vector<uint8_t> &done, uint64_t rescue_lanes) {
    using V = Ops<U>;
    constexpr uint64_t lanes = V::lanes;
    const uint64_t n = shared.n, classes = shared.classes;
    const U match = U(shared.match), mismatch = U(shared.mismatch);
    const U open = U(shared.open), extend = U(shared.extend);
    // The lanes' best may reach the type's maximum less one step before a
    // column could wrap; with the batch's own lanes nothing can wrap.
    const U ceiling =
        sizeof(U) * 8 == shared.width
            ? std::numeric_limits<U>::max()
            : local_lane_ceiling<U>(shared.match, shared.mismatch);
    // 8-bit lanes hold class codes below 256 only.
    if (sizeof(U) == 1 && classes + 1 >= 256)
        return;
    AlignedVector<U> h_col, e_col, codes, row;
    uint64_t lengths[lanes];
    int64_t out[lanes];
    uint64_t ran = 0, again = 0;
    for (std::size_t g = 0; g < order.size(); g += lanes) {
        if (rescue_lanes != 0 && again * 2 > ran)
            return;
        const std::size_t members = std::min<std::size_t>(lanes, order.size() - g);
        const uint64_t columns = batch.target_lengths[order[g]];
        uint64_t cells = 0;
        for (std::size_t k = 0; k < members; ++k) cells += batch.target_lengths[order[g + k]];
        // At least half the group's lane cells must belong to a target.
        if (cells * 2 < columns * lanes)
            continue;
        if (!local && sizeof(U) * 8 != shared.width &&
            global_trusted_width(shared.width, 0, n, columns, shared.match, shared.mismatch,
                                 shared.open, shared.extend) > sizeof(U) * 8)
            continue;
        uint64_t size = 0;
        if (__builtin_mul_overflow(columns, uint64_t(lanes), &size))
            throw std::bad_alloc();
        if (h_col.empty()) {
            h_col.resize(n * lanes);
            e_col.resize(n * lanes);
            row.resize(classes * lanes);
        }
        // Lanes past a target's end (and the group's empty lanes) read 0.
        codes.assign(size, detail::lane_wrap<U>(classes + 1));
        for (std::size_t k = 0; k < lanes; ++k) lengths[k] = 0;
        for (std::size_t k = 0; k < members; ++k) {
            const std::vector<uint64_t> &offsets = batch.target_column_offsets[order[g + k]];
            lengths[k] = offsets.size();
            U *lane = codes.data() + k;
            for (uint64_t j = 0; j < offsets.size(); ++j) {
                const uint64_t r = uint64_t(double(offsets[j]) * shared.per_row + 0.5);
                lane[j * lanes] = detail::lane_wrap<U>(r < 256 ? shared.code_of_row[r] : classes);
            }
        }
        const uint64_t members_mask =
            members >= 64 ? ~uint64_t(0) : (uint64_t(1) << members) - 1;
        uint64_t overflow = 0;
        if (open == extend)
            overflow = detail::interleaved_linear_group_run<U, Ops, local>(
                codes.data(), classes, match, mismatch, row.data(), shared.query_class.data(), n,
                columns, open, h_col.data(), lengths, out, ceiling, members_mask, rescue_lanes);
        else
            overflow = detail::interleaved_group_run<U, Ops, local>(
                codes.data(), classes, match, mismatch, row.data(), shared.query_class.data(), n,
                columns, open, extend, h_col.data(), e_col.data(), lengths, out, ceiling,
                members_mask, rescue_lanes);
        ran += members;
        for (std::size_t k = 0; k < members; ++k) {
            if ((overflow >> k) & 1) {
                ++again;
                continue;
            }
            scores[order[g + k]] = out[k];
            done[order[g + k]] = 1;
        }
    }
}

}  // namespace detail

// Scores with one target per lane every group of targets that pays for it
// and writes their entries of `scores` (sized to the targets); returns one
// flag per target, set where the entry was written.  The others (known
// closed forms, empty targets, the leftovers of a group too ragged to fill
// its lanes, or every target when the query has too many distinct symbols
// for its length) are the caller's, for its striped kernel.  Reads the
// batch's profile rows through the stored offsets, `query_rows`,
// `batch_match` and `batch_mismatch`; a state without `query_rows` gets no
// help.
//
// A state whose lanes may narrow (`narrow_lanes`: an automatic width) first
// runs its groups on 8-bit lanes, twice as many targets per vector: local
// groups with the overflow check, global ones where the group's tight bound
// allows; the targets those leave go round again on the batch's own lanes.
// Every score is exact either way, so nothing visible depends on the road.
template <class T, template <class> class Ops, bool local, class State>
std::vector<uint8_t> interleaved_batch_scores(const State &batch, T open, T extend,
                                              const std::vector<KnownScore> *known,
                                              std::vector<int64_t> &scores) {
    const std::size_t count = batch.target_lengths.size();
    std::vector<uint8_t> done(count, 0);
    const uint64_t n = batch.query_len;
    // 64-bit lanes are few and their maxima dear: the striped kernels,
    // with fewer operations per vector, do better there.
    if (sizeof(T) == 8 || n == 0 || batch.query_rows.size() != n || batch.target_column_offsets.size() != count)
        return done;

    // Query classes: the distinct profile rows of the query's symbols, plus
    // one for symbols that no target holds (mismatch everywhere).
    constexpr uint16_t unseen = 0xFFFF;
    uint16_t class_of_row[257];
    std::fill(std::begin(class_of_row), std::end(class_of_row), unseen);
    detail::InterleavedBatch shared;
    shared.n = n;
    shared.query_class.resize(n);
    uint64_t classes = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint16_t r = batch.query_rows[i];
        const std::size_t key = r == kNoProfileRow ? 256 : r;
        if (class_of_row[key] == unseen)
            class_of_row[key] = uint16_t(classes++);
        shared.query_class[i] = class_of_row[key];
    }
    // The column scores cost one or two lane selects per class and target
    // position against n cells: worth it only for few classes.
    if (classes * 4 > n)
        return done;
    shared.classes = classes;
    for (std::size_t r = 0; r < 256; ++r)
        shared.code_of_row[r] = class_of_row[r] == unseen ? uint16_t(classes) : class_of_row[r];
    // Offsets are row x row_len with row < 256: a rounded product with the
    // reciprocal recovers the row exactly and costs no division per column.
    shared.per_row = 1.0 / double(batch.segments * Ops<T>::lanes);
    shared.match = batch.batch_match;
    shared.mismatch = batch.batch_mismatch;
    shared.open = open;
    shared.extend = extend;
    shared.width = uint32_t(sizeof(T) * 8);

    std::vector<std::size_t> order;
    for (std::size_t t = 0; t < count; ++t)
        if (batch.target_lengths[t] > 0 && !(known && (*known)[t].known))
            order.push_back(t);
    // Longest first, so the last, partly filled group holds the shortest.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return batch.target_lengths[a] > batch.target_lengths[b];
    });

    // 8-bit lanes take class codes up to classes + 1 and need every score
    // and every sum the kernels form to fit (gap scores of at most 0).
    if constexpr (sizeof(T) > 1) {
        const bool narrow =
            batch.narrow_lanes && open <= 0 && extend <= 0 && classes + 1 < 256 &&
            (!local || local_lane_plan(shared.width, 0, n, 1, shared.match, shared.mismatch,
                                       open, extend)
                               .first == 8);
        if (narrow) {
            detail::interleaved_groups<int8_t, Ops, local>(batch, shared, order, scores, done,
                                                           local ? Ops<T>::lanes : 0);
            std::vector<std::size_t> rest;
            for (std::size_t t : order)
                if (!done[t])
                    rest.push_back(t);
            order.swap(rest);
        }
    }
    detail::interleaved_groups<T, Ops, local>(batch, shared, order, scores, done, 0);
    return done;
}

QV_NAMESPACE_END
