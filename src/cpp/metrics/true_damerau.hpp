// Unrestricted Damerau-Levenshtein distance (Lowrance-Wagner): edits may
// still happen between the two halves of a transposition, so every row of
// the table stays reachable and the whole table is kept.
//
// With rows for query prefixes and columns for target prefixes, both shifted
// by one behind a sentinel border of INF = n + m:
//   D[i+1][j+1] = min(D[i][j] + (a_i != b_j),   substitution or match
//                     D[i+1][j] + 1,             insertion
//                     D[i][j+1] + 1,             deletion
//                     D[k][l] + (i-k-1) + 1 + (j-l-1))
// where k is the last query row before i holding b_j and l the last target
// column before j in row i holding a_i: the transposition of those two, with
// the symbols between them deleted or inserted.  k = 0 or l = 0 reads the
// border, which is never smaller than the other three terms.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// Last query row (1-based) finished with a given symbol, 0 for none: a flat
// array for bytes, a hash map for wider tokens.
template <class T>
struct LastRow {
    std::unordered_map<T, uint64_t> rows;
    uint64_t get(T symbol) const {
        auto it = rows.find(symbol);
        return it == rows.end() ? 0 : it->second;
    }
    void set(T symbol, uint64_t row) { rows[symbol] = row; }
};

template <>
struct LastRow<uint8_t> {
    std::array<uint64_t, 256> rows{};
    uint64_t get(uint8_t symbol) const { return rows[symbol]; }
    void set(uint8_t symbol, uint64_t row) { rows[symbol] = row; }
};

// Bytes of physical memory, or 0 when the system does not say.
inline uint64_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return 0;
    uint64_t bytes = 0;
    return __builtin_mul_overflow(uint64_t(pages), uint64_t(page), &bytes) ? ~uint64_t(0)
                                                                            : bytes;
}

// Cells of an (n+2) x (m+2) table, refused with bad_alloc (MemoryError in
// Python) when the count or its byte size does not fit, instead of wrapping
// into a short allocation, and when the table exceeds the machine's physical
// memory: an overcommitted allocation would otherwise succeed and the
// process be killed while the table is filled.
inline size_t true_damerau_cells(size_t n, size_t m) {
    constexpr size_t limit = std::numeric_limits<ptrdiff_t>::max() / sizeof(uint64_t);
    size_t rows = 0, cols = 0, cells = 0;
    if (__builtin_add_overflow(n, size_t(2), &rows) ||
        __builtin_add_overflow(m, size_t(2), &cols) ||
        __builtin_mul_overflow(rows, cols, &cells) || cells > limit)
        throw std::bad_alloc();
    uint64_t physical = physical_memory_bytes();
    if (physical != 0 && uint64_t(cells) * sizeof(uint64_t) > physical) throw std::bad_alloc();
    return cells;
}

// The recurrence above on a table of n + 2 rows of `cols` cells (cols >=
// m + 2), its borders included; returns D[n+1][m+1].  Always inlined, so the
// stack table's constant row length reaches the index arithmetic.
template <class T>
__attribute__((always_inline)) inline uint64_t true_damerau_fill(uint64_t *table, size_t cols,
                                                                 const T *a, size_t n, const T *b,
                                                                 size_t m) {
    auto D = [&](size_t r, size_t c) -> uint64_t & { return table[r * cols + c]; };
    const uint64_t inf = uint64_t(n) + uint64_t(m);
    D(0, 0) = inf;
    for (size_t i = 0; i <= n; ++i) {
        D(i + 1, 0) = inf;
        D(i + 1, 1) = i;
    }
    for (size_t j = 0; j <= m; ++j) {
        D(0, j + 1) = inf;
        D(1, j + 1) = j;
    }
    LastRow<T> last_row;
    for (size_t i = 1; i <= n; ++i) {
        const T ai = a[i - 1];
        size_t db = 0;
        const uint64_t *above = &D(i, 0);
        uint64_t *row = &D(i + 1, 0);
        for (size_t j = 1; j <= m; ++j) {
            const T bj = b[j - 1];
            const size_t k = last_row.get(bj);
            const size_t l = db;
            uint64_t cost = 1;
            if (ai == bj) {
                cost = 0;
                db = j;
            }
            uint64_t best = above[j] + cost;
            best = std::min(best, row[j] + 1);
            best = std::min(best, above[j + 1] + 1);
            best = std::min(best, D(k, l) + (i - k - 1) + 1 + (j - l - 1));
            row[j + 1] = best;
        }
        // Only rows above the current one are ever looked up.
        last_row.set(ai, i);
    }
    return D(n + 1, m + 1);
}

// Both sides of at most kShortSide symbols: the same table and recurrence
// in a table on the stack, with no allocation and no map.  Wider tokens are
// first renamed to byte ids: 1, 2, ... for the distinct query symbols in
// order of appearance and 0 for every target symbol the query lacks, which
// keeps every equality the recurrence tests and leaves the last row of id 0
// at 0, as an absent symbol's is.
inline constexpr size_t kShortSide = 64;

inline uint64_t true_damerau_short_bytes(const uint8_t *a, size_t n, const uint8_t *b, size_t m) {
    constexpr size_t cols = kShortSide + 2;
    uint64_t table[(kShortSide + 2) * cols];
    return true_damerau_fill(table, cols, a, n, b, m);
}

template <class T>
uint64_t true_damerau_short(const T *a, size_t n, const T *b, size_t m) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        return true_damerau_short_bytes(a, n, b, m);
    } else {
        T symbols[kShortSide];
        size_t distinct = 0;
        uint8_t ia[kShortSide], ib[kShortSide];
        auto id_of = [&](T x) -> size_t {
            for (size_t s = 0; s < distinct; ++s)
                if (symbols[s] == x) return s + 1;
            return 0;
        };
        for (size_t i = 0; i < n; ++i) {
            size_t id = id_of(a[i]);
            if (id == 0) {
                symbols[distinct++] = a[i];
                id = distinct;
            }
            ia[i] = uint8_t(id);
        }
        for (size_t j = 0; j < m; ++j) ib[j] = uint8_t(id_of(b[j]));
        return true_damerau_short_bytes(ia, n, ib, m);
    }
}

}  // namespace detail

template <class T>
uint64_t true_damerau_distance(const T *a, size_t n, const T *b, size_t m) {
    if (n == 0) return m;
    if (m == 0) return n;
    if (n <= detail::kShortSide && m <= detail::kShortSide)
        return detail::true_damerau_short(a, n, b, m);
    std::vector<uint64_t> table(detail::true_damerau_cells(n, m));
    return detail::true_damerau_fill(table.data(), m + 2, a, n, b, m);
}

template <class T>
uint64_t true_damerau_distance(const std::vector<T> &query, const std::vector<T> &target) {
    return true_damerau_distance(query.data(), query.size(), target.data(), target.size());
}

QV_NAMESPACE_END
