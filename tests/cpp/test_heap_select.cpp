// Array order of the bounded top-k heap: the order is visible in every top-k
// list, so it is pinned down case by case and against a plain replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "metrics/heap_select.hpp"

using quorvan::heap_select;

namespace {

template <class T>
std::vector<uint64_t> indices(const std::vector<T> &scores, size_t k, bool keep_largest) {
    std::vector<uint64_t> out;
    for (const auto &e : heap_select(scores.data(), scores.size(), k, keep_largest))
        out.push_back(e.index);
    return out;
}

}  // namespace

TEST(HeapSelect, WorstKeptFirstAndTiesKeepEarlierIndex) {
    EXPECT_EQ(indices<int64_t>({1, 0, 1, 1}, 2, false), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(indices<double>({0.5, 0.9, 0.1, 0.7, 0.9}, 3, true),
              (std::vector<uint64_t>{3, 1, 4}));
    EXPECT_EQ(indices<int64_t>({3, 1, 2, 0, 2, 5}, 3, false), (std::vector<uint64_t>{2, 1, 3}));
    EXPECT_EQ(indices<int64_t>({3, 1, 2, 0, 2, 5}, 4, false),
              (std::vector<uint64_t>{2, 4, 3, 1}));
}

TEST(HeapSelect, SingleSlotKeepsFirstStrictBest) {
    EXPECT_EQ(indices<int64_t>({4, 2, 7, 2, 2}, 1, false), (std::vector<uint64_t>{1}));
    EXPECT_EQ(indices<int64_t>({4, 9, 7, 9}, 1, true), (std::vector<uint64_t>{1}));
}

TEST(HeapSelect, EmptyAndZero) {
    EXPECT_TRUE(indices<int64_t>({}, 3, false).empty());
    EXPECT_TRUE(indices<int64_t>({1, 2}, 0, false).empty());
}

TEST(HeapSelect, NaNComparesUnordered) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Building the heap sinks 0.2 to the top over the NaN, so 0.9 replaces
    // 0.2; once the NaN is the worst kept entry nothing is better than it.
    EXPECT_EQ(indices<double>({nan, 0.2, 0.9, nan, 0.95}, 2, true),
              (std::vector<uint64_t>{0, 2}));
}

// The kept multiset is always the k best, whatever the order.
TEST(HeapSelect, KeepsTheBestScores) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 300; ++round) {
        size_t n = 1 + rng() % 40, k = 1 + rng() % n;
        std::vector<int64_t> scores(n);
        for (auto &s : scores) s = int64_t(rng() % 6) - 2;
        for (bool largest : {false, true}) {
            auto heap = heap_select(scores.data(), n, k, largest);
            ASSERT_EQ(heap.size(), k);
            std::vector<int64_t> kept, best = scores;
            for (const auto &e : heap) {
                EXPECT_EQ(e.score, scores[e.index]);
                kept.push_back(e.score);
            }
            std::sort(kept.begin(), kept.end());
            std::sort(best.begin(), best.end());
            if (largest)
                best.erase(best.begin(), best.end() - k);
            else
                best.resize(k);
            EXPECT_EQ(kept, best);
            // The first slot holds a worst kept score.
            for (const auto &e : heap)
                EXPECT_FALSE(largest ? heap[0].score > e.score : heap[0].score < e.score);
        }
    }
}

// The same selection replayed with the standard heap operations under the
// "better" ordering (make, then pop + push per replacement); the array
// orders must agree slot for slot.
TEST(HeapSelect, MatchesStandardHeapReplay) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 2000; ++round) {
        size_t n = 1 + rng() % 30, k = 1 + rng() % n;
        std::vector<int64_t> scores(n);
        for (auto &s : scores) s = int64_t(rng() % 5);
        for (bool largest : {false, true}) {
            auto better = [&](const std::pair<int64_t, uint64_t> &a,
                              const std::pair<int64_t, uint64_t> &b) {
                return largest ? a.first > b.first : a.first < b.first;
            };
            std::vector<std::pair<int64_t, uint64_t>> ref;
            for (size_t i = 0; i < k; ++i) ref.push_back({scores[i], i});
            std::make_heap(ref.begin(), ref.end(), better);
            for (size_t i = k; i < n; ++i) {
                std::pair<int64_t, uint64_t> e{scores[i], i};
                if (!better(e, ref[0])) continue;
                std::pop_heap(ref.begin(), ref.end(), better);
                ref.back() = e;
                std::push_heap(ref.begin(), ref.end(), better);
            }
            auto heap = heap_select(scores.data(), n, k, largest);
            ASSERT_EQ(heap.size(), ref.size());
            for (size_t s = 0; s < k; ++s) {
                EXPECT_EQ(heap[s].index, ref[s].second) << "slot " << s;
                EXPECT_EQ(heap[s].score, ref[s].first);
            }
        }
    }
}
