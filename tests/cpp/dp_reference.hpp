// Plain full-matrix dynamic programs of the edit distances, the yardstick of
// the C++ kernel tests.  Any sequence type with size() and operator[].
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Two rolling rows with unit costs for each operation; "ab" against "ba" gives 2.
template <class Seq>
uint64_t levenshtein_dp(const Seq &a, const Seq &b) {
    std::vector<uint64_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

template <class Seq>
uint64_t osa_dp(const Seq &a, const Seq &b) {
    std::vector<std::vector<uint64_t>> d(a.size() + 1, std::vector<uint64_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // An adjacent transposition costs 1 from d[i - 2][j - 2], so "ab" against "ba" gives 1
            // here, against 2 in levenshtein_dp.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

template <class Seq>
uint64_t indel_dp(const Seq &a, const Seq &b) {
    // l[i][j] is the length of the longest common subsequence of the two prefixes. Only insertions
    // and deletions are allowed, so the distance is n + m - 2 x LCS; "abc" against "acb" gives 3 +
    // 3 - 2 x 2 = 2.
    std::vector<std::vector<uint64_t>> l(a.size() + 1, std::vector<uint64_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            l[i][j] = a[i - 1] == b[j - 1] ? l[i - 1][j - 1] + 1 : std::max(l[i - 1][j], l[i][j - 1]);
    return a.size() + b.size() - 2 * l[a.size()][b.size()];
}
