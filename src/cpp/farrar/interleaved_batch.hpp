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
#include <cstdint>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#include "core/aligned_allocator.hpp"
#include "core/config.hpp"
#include "farrar/closed_form.hpp"
#include "farrar/profile.hpp"
#include "farrar/striped_ops.hpp"

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif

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

// One group of targets over `columns` target positions.  table holds, for
// target position j and query class c, the lane vector at (j x classes + c)
// x lanes; query_class[i] is the class of query position i.  Global: out[l]
// = H(n-1, lengths[l] - 1) for every lane with lengths[l] > 0; local:
// out[l] = the lane's largest cell.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET void interleaved_group_run(const T *table, uint64_t classes,
                                          const uint16_t *query_class, uint64_t n,
                                          uint64_t columns, T open, T extend, T *h_col,
                                          T *e_col, const uint64_t *lengths, int64_t *out) {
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
    for (uint64_t j = 0; j < columns; ++j) {
        const T *row = table + j * classes * lanes;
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
        if constexpr (!local) {
            const T *last = h_col + (n - 1) * lanes;
            for (uint64_t l = 0; l < lanes; ++l)
                if (lengths[l] == j + 1)
                    out[l] = int64_t(last[l]);
        }
    }
    if constexpr (local) {
        alignas(64) T best[lanes];
        V::store(best, v_best);
        for (uint64_t l = 0; l < lanes; ++l) out[l] = int64_t(best[l]);
    }
}

// The same for a linear gap g (open == extend): E(i, j) = H(i, j-1) + g and
// F(i, j) = H(i-1, j) + g, because E and F never exceed the H they come
// from, so neither needs a column of its own and a cell costs two loads
// and one store fewer.
template <class T, template <class> class Ops, bool local>
QV_SIMD_TARGET void interleaved_linear_group_run(const T *table, uint64_t classes,
                                                 const uint16_t *query_class, uint64_t n,
                                                 uint64_t columns, T gap, T *h_col,
                                                 const uint64_t *lengths, int64_t *out) {
    using V = Ops<T>;
    constexpr uint64_t lanes = V::lanes;
    const uint64_t g = lane_bits(gap);
    const auto v_gap = V::broadcast(gap);
    const auto v_zero = V::zero();
    // Column -1: H(i, -1).
    for (uint64_t i = 0; i < n; ++i)
        V::store(h_col + i * lanes, V::broadcast(lane_wrap<T>(local ? 0 : g * (i + 1))));
    auto v_best = v_zero;
    for (uint64_t j = 0; j < columns; ++j) {
        const T *row = table + j * classes * lanes;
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
        if constexpr (!local) {
            const T *last = h_col + (n - 1) * lanes;
            for (uint64_t l = 0; l < lanes; ++l)
                if (lengths[l] == j + 1)
                    out[l] = int64_t(last[l]);
        }
    }
    if constexpr (local) {
        alignas(64) T best[lanes];
        V::store(best, v_best);
        for (uint64_t l = 0; l < lanes; ++l) out[l] = int64_t(best[l]);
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
template <class T, template <class> class Ops, bool local, class State>
std::vector<uint8_t> interleaved_batch_scores(const State &batch, T open, T extend,
                                              const std::vector<KnownScore> *known,
                                              std::vector<int64_t> &scores) {
    constexpr uint64_t lanes = Ops<T>::lanes;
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
    std::vector<uint16_t> query_class(n);
    std::vector<uint16_t> class_row;
    for (uint64_t i = 0; i < n; ++i) {
        const uint16_t r = batch.query_rows[i];
        const std::size_t key = r == kNoProfileRow ? 256 : r;
        if (class_of_row[key] == unseen) {
            class_of_row[key] = uint16_t(class_row.size());
            class_row.push_back(r);
        }
        query_class[i] = class_of_row[key];
    }
    const uint64_t classes = class_row.size();
    // The table costs classes scalar writes per target position and lane,
    // against n vector cells: worth it only for few classes.
    if (classes * 4 > n)
        return done;

    std::vector<std::size_t> order;
    for (std::size_t t = 0; t < count; ++t)
        if (batch.target_lengths[t] > 0 && !(known && (*known)[t].known))
            order.push_back(t);
    // Longest first, so the last, partly filled group holds the shortest.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return batch.target_lengths[a] > batch.target_lengths[b];
    });

    const uint64_t row_len = batch.segments * lanes;
    // Offsets are row x row_len with row < 256: a rounded product with the
    // reciprocal recovers the row exactly and costs no division per column.
    const double per_row = 1.0 / double(row_len);
    AlignedVector<T> h_col, e_col, table;
    uint64_t lengths[lanes];
    int64_t out[lanes];
    for (std::size_t g = 0; g < order.size(); g += lanes) {
        const std::size_t members = std::min<std::size_t>(lanes, order.size() - g);
        const uint64_t columns = batch.target_lengths[order[g]];
        uint64_t cells = 0;
        for (std::size_t k = 0; k < members; ++k) cells += batch.target_lengths[order[g + k]];
        // At least half the group's lane cells must belong to a target.
        if (cells * 2 < columns * lanes)
            continue;
        uint64_t size = 0;
        if (__builtin_mul_overflow(columns, classes * lanes, &size))
            throw std::bad_alloc();
        if (h_col.empty()) {
            h_col.resize(n * lanes);
            e_col.resize(n * lanes);
        }
        table.assign(size, T(0));
        for (std::size_t k = 0; k < lanes; ++k) lengths[k] = 0;
        for (std::size_t k = 0; k < members; ++k) {
            const std::size_t t = order[g + k];
            const std::vector<uint64_t> &offsets = batch.target_column_offsets[t];
            lengths[k] = offsets.size();
            for (uint64_t j = 0; j < offsets.size(); ++j) {
                T *cell = table.data() + j * classes * lanes + k;
                for (uint64_t c = 0; c < classes; ++c) cell[c * lanes] = batch.batch_mismatch;
                const uint64_t r = uint64_t(double(offsets[j]) * per_row + 0.5);
                if (r < 256 && class_of_row[r] != unseen)
                    cell[uint64_t(class_of_row[r]) * lanes] = batch.batch_match;
            }
        }
        if (open == extend)
            detail::interleaved_linear_group_run<T, Ops, local>(table.data(), classes,
                                                                query_class.data(), n, columns,
                                                                open, h_col.data(), lengths, out);
        else
            detail::interleaved_group_run<T, Ops, local>(table.data(), classes,
                                                         query_class.data(), n, columns, open,
                                                         extend, h_col.data(), e_col.data(),
                                                         lengths, out);
        for (std::size_t k = 0; k < members; ++k) {
            scores[order[g + k]] = out[k];
            done[order[g + k]] = 1;
        }
    }
    return done;
}

QV_NAMESPACE_END
