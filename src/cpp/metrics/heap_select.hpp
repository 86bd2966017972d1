// Bounded selection of the k best scores.  The heap keeps its worst entry at
// slot 0 so a better newcomer replaces it in O(log k); the array order it
// leaves behind is part of the results, so the three heap operations are
// spelled out here rather than left to the standard library's choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

template <class T>
struct ScoredIndex {
    T score;
    uint64_t index;
};

namespace detail {

// Only scores are compared; ordered comparisons, so a NaN is never better
// than anything and nothing is better than a NaN.
template <class T>
struct Better {
    bool keep_largest;
    bool operator()(const ScoredIndex<T> &a, const ScoredIndex<T> &b) const {
        return keep_largest ? a.score > b.score : a.score < b.score;
    }
};

// Moves the hole at `hole` up while its parent is better than v, then puts v
// there.  Never climbs above `top`.  E is any element type that `better`
// compares.
template <class E, class BetterFn>
void raise_into(E *heap, size_t top, size_t hole, E v, BetterFn better) {
    while (hole > top) {
        size_t parent = (hole - 1) / 2;
        if (!better(heap[parent], v)) break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = v;
}

// Places v into the hole at `top` of a heap of `len` slots: the hole first
// sinks to a leaf along the worse child (the right one on a tie), then v
// rises from there.
template <class E, class BetterFn>
void sift(E *heap, size_t top, size_t len, E v, BetterFn better) {
    size_t hole = top;
    while (len >= 1 && hole < (len - 1) / 2) {
        size_t child = 2 * hole + 2;
        if (better(heap[child], heap[child - 1])) --child;
        heap[hole] = heap[child];
        hole = child;
    }
    if (len >= 2 && len % 2 == 0 && hole == (len - 2) / 2) {
        size_t child = 2 * hole + 1;
        heap[hole] = heap[child];
        hole = child;
    }
    raise_into(heap, top, hole, v, better);
}

// Offers v to a heap of at most k slots whose worst entry is at slot 0:
// appended and risen while there is room, otherwise it replaces the worst
// only when strictly better (a NaN never does): the last entry refills the
// top of the first k - 1 slots, then v enters at the end and rises.
template <class E, class BetterFn>
void offer_bounded(std::vector<E> &heap, size_t k, const E &v, BetterFn better) {
    const size_t n = heap.size();
    if (n < k) {
        heap.push_back(v);
        raise_into(heap.data(), 0, n, v, better);
        return;
    }
    if (k == 0 || !better(v, heap[0])) return;
    E *h = heap.data();
    sift(h, 0, n - 1, h[n - 1], better);
    raise_into(h, 0, n - 1, v, better);
}

}  // namespace detail

// The k best of `n` scores as (score, index) slots in heap array order, worst
// kept entry first.  A newcomer must be strictly better than the worst kept
// one, so among equal scores the earlier index stays.  Callers handle
// k >= n themselves (every index, in order, with nothing compared).
template <class T>
std::vector<ScoredIndex<T>> heap_select(const T *scores, size_t n, size_t k, bool keep_largest) {
    std::vector<ScoredIndex<T>> heap;
    if (k == 0 || n == 0) return heap;
    if (k > n) k = n;
    heap.reserve(k);
    for (size_t i = 0; i < k; ++i)
        heap.push_back({scores[i], uint64_t(i)});
    detail::Better<T> better{keep_largest};
    ScoredIndex<T> *h = heap.data();
    if (k >= 2) {
        for (size_t p = (k - 2) / 2 + 1; p-- > 0;)
            detail::sift(h, p, k, h[p], better);
    }
    for (size_t i = k; i < n; ++i) {
        ScoredIndex<T> e{scores[i], uint64_t(i)};
        if (!better(e, h[0])) continue;
        if (k == 1) {
            h[0] = e;
            continue;
        }
        // Drop the worst: the last slot's entry refills the top of the first
        // k - 1 slots, then the newcomer enters at the end and rises.
        detail::sift(h, 0, k - 1, h[k - 1], better);
        detail::raise_into(h, 0, k - 1, e, better);
    }
    return heap;
}

QV_NAMESPACE_END
