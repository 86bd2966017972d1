// Cases of the bounded-memory CIGAR kernels, run on one ops type: the
// op strings against plain full-matrix dynamic programs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "random_symbols.hpp"
#include "traceback/checkpointed_affine.hpp"
#include "traceback/hirschberg.hpp"
#include "traceback/local_window.hpp"

namespace bounded_cigar_cases {

using Seq = std::vector<uint8_t>;

// Linear scores have no opening cost: each gap symbol costs `gap`, and `rescore` gets the same
// effect by passing `gap` as both open and extend.
struct Linear {
    int64_t match, mismatch, gap;
};
// A gap of k symbols scores open + (k - 1) x extend, so open is the whole cost of a one-symbol
// gap; with {2, -1, -3, -1} a three-symbol gap scores -3 - 1 - 1 = -5.
struct Affine {
    int64_t match, mismatch, open, extend;
};

// Global or local linear-gap optimum by the plain recurrence, in int64.
inline int64_t linear_dp(const Seq &a, const Seq &b, Linear p, bool local) {
    std::vector<int64_t> prev(b.size() + 1), cur(b.size() + 1);
    int64_t best = 0;
    // Row 0 of a global alignment costs j gap symbols, for example -3 for j = 3 and gap -1, while
    // a local alignment may start anywhere at 0.
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = local ? 0 : int64_t(j) * p.gap;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = local ? 0 : int64_t(i) * p.gap;
        for (size_t j = 1; j <= b.size(); ++j) {
            int64_t h = prev[j - 1] + (a[i - 1] == b[j - 1] ? p.match : p.mismatch);
            h = std::max({h, prev[j] + p.gap, cur[j - 1] + p.gap});
            // The clamp at 0 lets a local alignment drop a negative prefix; best stays 0 when no
            // cell is positive, which includes an empty a or b.
            if (local) h = std::max<int64_t>(h, 0);
            best = std::max(best, h);
            cur[j] = h;
        }
        // After the swap prev holds row i, so prev is the last row when the loop ends; with a
        // empty the loop never runs and prev[b.size()] is b.size() x gap.
        std::swap(prev, cur);
    }
    return local ? best : prev[b.size()];
}

// The score of an op string laid on a and b from (i0, j0), with a gap of k
// symbols scoring open + (k - 1) x extend; -1 in `consumed` checks.
inline int64_t rescore(const std::string &ops, const Seq &a, const Seq &b, size_t i0, size_t j0,
                       int64_t match, int64_t mismatch, int64_t open, int64_t extend,
                       size_t *i_end = nullptr, size_t *j_end = nullptr) {
    int64_t s = 0;
    size_t i = i0, j = j0;
    // last holds the previous op, so a run of one gap letter pays open once and then extend; an
    // aligned pair, or the other gap letter, in between makes the next gap open again.
    char last = 0;
    for (char c : ops) {
        if (c == '=' || c == 'X') {
            // These checks keep the op inside both sequences and make '=' mark exactly the equal
            // pairs, so a wrong letter fails even where the score still agrees.
            EXPECT_LT(i, a.size());
            EXPECT_LT(j, b.size());
            EXPECT_EQ(c == '=', a[i] == b[j]);
            s += a[i] == b[j] ? match : mismatch;
            ++i;
            ++j;
        } else if (c == 'D') {
            s += last == 'D' ? extend : open;
            ++i;
        } else {
            s += last == 'I' ? extend : open;
            ++j;
        }
        last = c;
    }
    // The end cell lets a caller check that a global op string used both sequences whole.
    if (i_end) *i_end = i;
    if (j_end) *j_end = j;
    return s;
}

// The full-matrix affine traceback with the kernels' own rules: the same
// recurrence, ties, borders, end cell and walk, a whole direction matrix.
inline std::string affine_full_ops(const Seq &a, const Seq &b, Affine p, bool global) {
    const size_t n = a.size(), m = b.size();
    // inf is min / 4, so adding a few scores to it cannot overflow; gap extensions still test for
    // inf explicitly so that an impossible state stays inf.
    const int64_t inf = std::numeric_limits<int64_t>::min() / 4;
    // H is the best score of each cell, F the best score that ends in a deletion (moving down in
    // i), and e, kept per row, the best that ends in an insertion, which only needs the cell on
    // the left.
    std::vector<std::vector<int64_t>> H(n + 1, std::vector<int64_t>(m + 1)), F = H;
    std::vector<std::vector<uint8_t>> D(n + 1, std::vector<uint8_t>(m + 1));
    for (size_t j = 0; j <= m; ++j) {
        // Global row 0 is a leading insertion: with open -3 and extend -1, j = 3 scores -5. F is
        // impossible in row 0.
        H[0][j] = global && j ? p.open + int64_t(j - 1) * p.extend : 0;
        F[0][j] = inf;
    }
    int64_t best = 0;
    size_t bi = 0, bj = 0;
    for (size_t i = 1; i <= n; ++i) {
        H[i][0] = global ? p.open + int64_t(i - 1) * p.extend : 0;
        F[i][0] = global ? H[i][0] : inf;
        // Column 0 is never walked, because the walk stops at j == 0 and the appends below finish
        // it.
        D[i][0] = global ? (i == 1 ? 2 : 6) : 0;
        int64_t e = inf;
        for (size_t j = 1; j <= m; ++j) {
            const int64_t fo = H[i - 1][j] + p.open;
            const int64_t fx = F[i - 1][j] == inf ? inf : F[i - 1][j] + p.extend;
            // eo opens an insertion from the cell on the left, and ex extends the running
            // insertion.
            const int64_t eo = H[i][j - 1] + p.open, ex = e == inf ? inf : e + p.extend;
            F[i][j] = std::max(fo, fx);
            e = std::max(eo, ex);
            int64_t h = H[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? p.match : p.mismatch);
            // Direction byte: the low two bits give H's source (0 local start, 1 diagonal, 2 F, 3
            // E). Bit 4 marks an F that was extended and bit 8 an E that was extended; ties count
            // as extension.
            uint8_t src = 1;
            // Strict comparisons keep the diagonal on ties, then F before E, which is the order
            // diagonal, deletion, insertion.
            if (F[i][j] > h) h = F[i][j], src = 2;
            if (e > h) h = e, src = 3;
            // In local mode any cell at or below 0 becomes a start with source 0, and the walk
            // stops there.
            if (!global && h <= 0) h = 0, src = 0;
            H[i][j] = h;
            D[i][j] = uint8_t(src | (fx >= fo ? 4 : 0) | (ex >= eo ? 8 : 0));
            // Strict > keeps the first best cell in row-major order: the smallest i, then the
            // smallest j.
            if (!global && h > best) best = h, bi = i, bj = j;
        }
    }
    std::string ops;
    size_t i = global ? n : bi, j = global ? m : bj;
    // A local best below 1 means no cell scores above 0, so the result is the empty string.
    if (!global && best < 1) return ops;
    // State 0 reads H's source, state 1 is inside a deletion and state 2 inside an insertion.
    // Inside a gap, the current cell's extension bit tells whether the gap continues past it.
    int state = 0;
    while (i > 0 && j > 0) {
        const uint8_t d = D[i][j];
        if (state == 0) {
            if ((d & 3) == 0) break;
            if ((d & 3) == 1) ops += a[i - 1] == b[j - 1] ? '=' : 'X', --i, --j;
            else state = (d & 3) == 2 ? 1 : 2;
        } else if (state == 1) {
            ops += 'D';
            --i;
            // The deletion ends where this cell's F was opened rather than extended, or where row
            // 0 is reached.
            if (!(d & 4) || i == 0) state = 0;
        } else {
            ops += 'I';
            --j;
            if (!(d & 8) || j == 0) state = 0;
        }
    }
    // At most one of i and j is nonzero here, because the loop only stops at a border; the rest of
    // that border becomes leading gap ops.
    if (global) {
        ops.append(j, 'I');
        ops.append(i, 'D');
    }
    // The walk collects ops from the end cell backwards, so they are reversed into alignment
    // order.
    std::reverse(ops.begin(), ops.end());
    return ops;
}

// The global flag becomes a template argument and the scores are narrowed to T. The result is
// compared with format_cigar text.
template <class T, template <class> class Ops>
std::string checkpointed_cigar(const Seq &a, const Seq &b, Affine p, bool global) {
    if (global)
        return quorvan::affine_checkpointed_traceback<T, Ops, true>(
            a.data(), a.size(), b.data(), b.size(), T(p.match), T(p.mismatch), T(p.open),
            T(p.extend));
    return quorvan::affine_checkpointed_traceback<T, Ops, false>(
        a.data(), a.size(), b.data(), b.size(), T(p.match), T(p.mismatch), T(p.open),
        T(p.extend));
}

// Largest |score| x (n + m) that T holds with room, as the width rule does.
template <class T>
bool fits(size_t n, size_t m, int64_t largest) {
    // The product is taken in double so that it cannot overflow. For int8_t (max 127) with largest
    // 3: n = m = 17 gives 102 and fits, while n = m = 31 gives 186 and is skipped.
    return double(n + m) * double(largest) < double(std::numeric_limits<T>::max());
}

template <class T, template <class> class Ops>
void check_global_linear(const Seq &a, const Seq &b, Linear p) {
    using namespace quorvan;
    const TokenRange q{a.data(), 0, a.size(), false}, s{b.data(), 0, b.size(), false};
    std::string dnc;
    hirschberg_ops<T, Ops>(q, s, T(p.match), T(p.mismatch), T(p.gap), dnc);
    const std::string full =
        global_linear_block_ops<T>(q, s, T(p.match), T(p.mismatch), T(p.gap));
    const int64_t want = linear_dp(a, b, p, false);
    size_t ie, je;
    // The op strings are checked by their score rather than their text, because several alignments
    // can be optimal. Only the divide-and-conquer string also has its end cell checked.
    EXPECT_EQ(rescore(dnc, a, b, 0, 0, p.match, p.mismatch, p.gap, p.gap, &ie, &je), want);
    EXPECT_EQ(ie, a.size());
    EXPECT_EQ(je, b.size());
    EXPECT_EQ(rescore(full, a, b, 0, 0, p.match, p.mismatch, p.gap, p.gap), want);
    // The last row against the plain recurrence of every prefix of b.
    std::vector<T> row;
    global_linear_last_row<T, Ops>(q, s, T(p.match), T(p.mismatch), T(p.gap), row);
    // A stride of 1 + m / 7 samples about eight prefixes. For m = 100 that is k = 0, 15, ..., 90,
    // and k = 0 is the all-deletion score n x gap.
    for (size_t k = 0; k <= b.size(); k += 1 + b.size() / 7)
        EXPECT_EQ(int64_t(row[k]), linear_dp(a, Seq(b.begin(), b.begin() + k), p, false)) << k;
}

template <class T, template <class> class Ops>
void check_window(const Seq &a, const Seq &b, Linear p) {
    using namespace quorvan;
    const auto got = local_linear_window_ops<T, Ops>(a.data(), a.size(), b.data(), b.size(),
                                                     T(p.match), T(p.mismatch), T(p.gap));
    const int64_t want = linear_dp(a, b, p, true);
    // ASSERT ends the case here, because the ops are read below.
    ASSERT_TRUE(got.has_value());
    const std::string &ops = *got;
    // A local optimum of 0 must give the empty string; the scores {0, 0, 0} and {-1, -2, -1} reach
    // this.
    if (want == 0) {
        EXPECT_EQ(ops, "");
        return;
    }
    const auto end = local_linear_end_cell<T, Ops>(a.data(), a.size(), b.data(), b.size(),
                                                  T(p.match), T(p.mismatch), T(p.gap));
    EXPECT_EQ(int64_t(end.score), want);
    // dq counts the query symbols the ops use and dt the target symbols; taking them from the end
    // cell gives the start cell that rescore needs.
    size_t dq = 0, dt = 0;
    for (char c : ops) {
        dq += c != 'I';
        dt += c != 'D';
    }
    ASSERT_LE(dq, end.query_end);
    ASSERT_LE(dt, end.target_end);
    EXPECT_EQ(rescore(ops, a, b, end.query_end - dq, end.target_end - dt, p.match, p.mismatch,
                      p.gap, p.gap),
              want);
    // The local op string must begin and end with an aligned pair, never with a gap.
    EXPECT_NE(ops.front(), 'I');
    EXPECT_NE(ops.front(), 'D');
    EXPECT_NE(ops.back(), 'I');
    EXPECT_NE(ops.back(), 'D');
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The score sets include zeros, a positive mismatch and all-negative scores, which give ties
    // and empty local results.
    const Linear linears[] = {{2, -1, -1}, {1, -1, 0}, {2, -3, -2}, {0, 0, 0}, {1, 1, -1}, {-1, -2, -1}};
    const Affine affines[] = {{2, -1, -3, -1}, {2, -1, -1, -1}, {1, 1, 1, 1}, {0, 0, 0, 0},
                              {2, -3, -5, -1}, {1, -1, -1, -3}, {3, 1, 2, -1}, {-1, -2, 1, -2}};
    const size_t lengths[] = {0, 1, 2, 3, 15, 16, 17, 31, 33, 64, 65, 100};
    for (size_t n : lengths)
        for (size_t m : lengths) {
            for (int alphabet : {2, 4}) {
                const Seq a = test_inputs::random_symbols(rng, n, alphabet);
                const Seq b = test_inputs::random_symbols(rng, m, alphabet);
                for (const Linear &p : linears) {
                    const int64_t largest =
                        std::max({std::abs(p.match), std::abs(p.mismatch), std::abs(p.gap)});
                    // Combinations whose scores could overflow T are skipped.
                    if (!fits<T>(n, m, largest)) continue;
                    check_global_linear<T, Ops>(a, b, p);
                    check_window<T, Ops>(a, b, p);
                }
                for (const Affine &p : affines) {
                    const int64_t largest = std::max({std::abs(p.match), std::abs(p.mismatch),
                                                      std::abs(p.open), std::abs(p.extend)});
                    if (!fits<T>(n, m, largest)) continue;
                    // Affine CIGARs are compared as text, not by score, because affine_full_ops
                    // follows the kernels' tie rules.
                    for (bool global : {false, true})
                        EXPECT_EQ((checkpointed_cigar<T, Ops>(a, b, p, global)),
                                  quorvan::format_cigar(affine_full_ops(a, b, p, global)))
                            << n << "x" << m << " global " << global;
                }
            }
        }
}

// b edited from a: about `rate` of its symbols substituted, dropped or
// followed by an inserted one.
inline Seq edited(std::mt19937_64 &rng, const Seq &a, double rate, int alphabet) {
    std::uniform_real_distribution<double> u(0, 1);
    // One more fresh symbol than a has, so fresh[i + 1] exists at the last i.
    const Seq fresh = test_inputs::random_symbols(rng, a.size() + 1, alphabet);
    Seq b;
    for (size_t i = 0; i < a.size(); ++i) {
        const double r = u(rng);
        // For each symbol, r below rate / 3 substitutes a fresh symbol (which may equal a[i]), r
        // below 2 rate / 3 drops it, and r below rate keeps it and inserts one after. With rate
        // 0.6, r = 0.1 substitutes, 0.3 drops, 0.5 inserts and 0.7 keeps.
        if (r < rate / 3)
            b.push_back(fresh[i]);
        else if (r < 2 * rate / 3)
            continue;
        else if (r < rate) {
            b.push_back(a[i]);
            b.push_back(fresh[i + 1]);
        } else
            b.push_back(a[i]);
    }
    return b;
}

// The band of the optimal alignments changes no text: the full-matrix
// traceback and the CIGAR (both sides of 2^24 cells are out of a test's
// reach, so divide and conquer is checked directly, from the exact score
// and from a lower floor) against the same kernels over every cell.
template <class T, template <class> class Ops>
void check_band(uint64_t seed) {
    using namespace quorvan;
    std::mt19937_64 rng(seed);
    const Linear scores[] = {{0, -1, -1}, {2, -1, -1}, {1, -3, -2}, {0, 0, -1}};
    for (size_t n : {130, 200, 333}) {
        for (double rate : {0.0, 0.05, 0.2, 0.6}) {
            const Seq a = test_inputs::random_symbols(rng, n, 4);
            const Seq b = edited(rng, a, rate, 4);
            for (const Linear &p : scores) {
                const int64_t largest =
                    std::max({std::abs(p.match), std::abs(p.mismatch), std::abs(p.gap)});
                // An empty b is skipped.
                if (!fits<T>(a.size(), b.size(), largest) || b.empty()) continue;
                const T match = T(p.match), mismatch = T(p.mismatch), gap = T(p.gap);
                // The two calls differ only in their last flag, and their operations and scores
                // must agree.
                const AlignmentPath narrow = profile_traceback::global_profile_traceback<T, Ops>(
                    a.data(), a.size(), b.data(), b.size(), match, mismatch, gap, true);
                const AlignmentPath full = profile_traceback::global_profile_traceback<T, Ops>(
                    a.data(), a.size(), b.data(), b.size(), match, mismatch, gap, false);
                EXPECT_EQ(narrow.operations, full.operations) << n << " " << rate;
                EXPECT_EQ(narrow.score, full.score);
                const TokenRange q{a.data(), 0, a.size(), false}, s{b.data(), 0, b.size(), false};
                std::string plain, exact, low;
                hirschberg_ops<T, Ops>(q, s, match, mismatch, gap, plain);
                banded_hirschberg_ops<T, Ops>(q, s, match, mismatch, gap, full.score, exact);
                // Score - 7 lies below the optimum; from that lower floor, too, the result must
                // equal the plain divide-and-conquer text.
                banded_hirschberg_ops<T, Ops>(q, s, match, mismatch, gap, full.score - 7, low);
                EXPECT_EQ(exact, plain) << n << " " << rate;
                EXPECT_EQ(low, plain) << n << " " << rate;
            }
        }
    }
}

// Long queries against short targets: the walk crosses many blocks (P = 16
// up to 256 query rows, about sqrt(n) beyond), and divide and conquer runs
// several levels.
template <class T, template <class> class Ops>
void check_long(uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (size_t n : {255, 256, 257, 700, 2000}) {
        for (size_t m : {1, 5, 40}) {
            // 5 is the largest magnitude among the affine scores below and the linear {2, -1, -1}.
            if (!fits<T>(n, m, 5)) continue;
            const Seq a = test_inputs::random_symbols(rng, n, 3);
            Seq b = test_inputs::random_symbols(rng, m, 3);
            for (const Affine &p : {Affine{2, -1, -3, -1}, Affine{2, -3, -5, -1}, Affine{1, -1, -1, -3}})
                for (bool global : {false, true})
                    EXPECT_EQ((checkpointed_cigar<T, Ops>(a, b, p, global)),
                              quorvan::format_cigar(affine_full_ops(a, b, p, global)))
                        << n << "x" << m;
            check_global_linear<T, Ops>(a, b, Linear{2, -1, -1});
            // The roles are swapped here, a short query against a long target, with free gaps.
            check_global_linear<T, Ops>(b, a, Linear{1, -1, 0});
            check_window<T, Ops>(a, b, Linear{2, -1, -1});
        }
    }
}

}  // namespace bounded_cigar_cases
