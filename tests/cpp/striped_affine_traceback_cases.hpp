// Shared checks of the striped affine tracebacks, run with the tier's vector
// operations and with emulated ones of any lane count: every traced
// alignment has the exact Gotoh score, re-scores to it and fits its spans;
// at one lane (no lane boundaries to correct across) it is exactly the
// full-matrix traceback's alignment, ties included.
#pragma once

#include "random_symbols.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "traceback/striped_affine_kernel.hpp"

namespace striped_affine_cases {

using namespace quorvan;

struct Pair {
    std::vector<uint8_t> query;
    std::vector<uint8_t> target;
};

struct Traced {
    int64_t score = 0;
    uint64_t query_start = 0, query_end = 0, target_start = 0, target_end = 0;
    std::string ops;
    bool operator==(const Traced &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Traced &t) {
    return os << t.score << " q[" << t.query_start << "," << t.query_end << ") t["
              << t.target_start << "," << t.target_end << ") " << t.ops;
}

struct Scores {
    int64_t match, mismatch, open, extend;
};

// Gotoh's matrices row by row with the fills' tie rules (the diagonal on
// D >= F, E only strictly above both; extension on a flag tie), the local
// end at the first strict maximum in row-major order, then the same
// three-state walk.
inline Traced full_matrix(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t,
                          const Scores &sc, bool local) {
    const size_t n = q.size(), m = t.size();
    constexpr int64_t neg = std::numeric_limits<int64_t>::min() / 4;
    if (local && (n == 0 || m == 0))
        return Traced{};
    const size_t w = m + 1;
    std::vector<int64_t> h((n + 1) * w, 0), f((n + 1) * w, neg);
    std::vector<uint8_t> d((n + 1) * w, 0);
    if (!local) {
        for (size_t j = 1; j <= m; ++j) h[j] = sc.open + int64_t(j - 1) * sc.extend;
        for (size_t i = 1; i <= n; ++i) h[i * w] = sc.open + int64_t(i - 1) * sc.extend;
    }
    Traced r;
    for (size_t i = 1; i <= n; ++i) {
        int64_t run_e = neg;
        for (size_t j = 1; j <= m; ++j) {
            const int64_t fo = h[(i - 1) * w + j] + sc.open, fx = f[(i - 1) * w + j] + sc.extend;
            f[i * w + j] = std::max(fx, fo);
            const int64_t eo = h[i * w + j - 1] + sc.open, ex = run_e + sc.extend;
            run_e = std::max(ex, eo);
            int64_t v = h[(i - 1) * w + j - 1] + (q[i - 1] == t[j - 1] ? sc.match : sc.mismatch);
            uint8_t src = 1;
            if (f[i * w + j] > v) v = f[i * w + j], src = 2;
            if (run_e > v) v = run_e, src = 3;
            if (local && v <= 0) v = 0, src = 0;
            h[i * w + j] = v;
            d[i * w + j] = uint8_t(src + 4 * (fx >= fo) + 8 * (ex >= eo));
            if (local && v > r.score) r.score = v, r.query_end = i, r.target_end = j;
        }
    }
    if (!local) r.score = h[n * w + m], r.query_end = n, r.target_end = m;
    size_t i = r.query_end, j = r.target_end;
    char state = 'H';
    while (i != 0 || j != 0) {
        if (state == 'H') {
            if (i == 0 || j == 0) {
                if (local) break;
                r.ops.append(i == 0 ? j : i, i == 0 ? 'I' : 'D');
                i = j = 0;
                break;
            }
            const uint8_t src = d[i * w + j] & 3;
            if (src == 0) break;
            if (src == 1) {
                r.ops += q[i - 1] == t[j - 1] ? '=' : 'X';
                --i, --j;
            } else {
                state = src == 2 ? 'D' : 'I';
            }
        } else if (state == 'D') {
            r.ops += 'D';
            const bool more = d[i * w + j] & 4;
            --i;
            if (i == 0) state = 'H'; else state = more ? 'D' : 'H';
        } else {
            r.ops += 'I';
            const bool more = d[i * w + j] & 8;
            --j;
            if (j == 0) state = 'H'; else state = more ? 'I' : 'H';
        }
    }
    std::reverse(r.ops.begin(), r.ops.end());
    r.query_start = i;
    r.target_start = j;
    return r;
}

// The score of an operation string placed at the starts; -1 query or
// target end on an impossible string.  Gap runs score open + (k - 1) x
// max(open, extend), except a global alignment's leading run.
inline int64_t rescore(const Traced &r, const std::vector<uint8_t> &q,
                       const std::vector<uint8_t> &t, const Scores &sc, bool local,
                       uint64_t &qe, uint64_t &te) {
    uint64_t i = r.query_start, j = r.target_start;
    int64_t score = 0;
    for (size_t k = 0; k < r.ops.size();) {
        const char op = r.ops[k];
        if (op == '=' || op == 'X') {
            if (i >= q.size() || j >= t.size() || (q[i] == t[j]) != (op == '=')) {
                qe = te = uint64_t(-1);
                return 0;
            }
            score += op == '=' ? sc.match : sc.mismatch;
            ++i, ++j, ++k;
            continue;
        }
        size_t run = 1;
        while (k + run < r.ops.size() && r.ops[k + run] == op) ++run;
        const int64_t step = (!local && k == 0) ? sc.extend : std::max(sc.open, sc.extend);
        score += sc.open + int64_t(run - 1) * step;
        (op == 'D' ? i : j) += run;
        k += run;
    }
    qe = i;
    te = j;
    return score;
}

template <class T, template <class> class Ops>
Traced striped(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t, const Scores &sc,
               bool local) {
    const Pair pair{q, t};
    FarrarAffineState<T> state =
        prepare_farrar_affine<T, Ops>(pair, sc.match, sc.mismatch, sc.open, sc.extend);
    AlignmentPath out;
    if (local)
        striped_affine_traceback<T, Ops, false>(out, state, q.data(), q.size(), t.data(),
                                                t.size());
    else
        striped_affine_traceback<T, Ops, true>(out, state, q.data(), q.size(), t.data(),
                                               t.size());
    return Traced{out.score, out.query_start, out.query_end, out.target_start, out.target_end,
                  out.operations};
}

// One pair, both algorithms: exact at one lane, otherwise the same score,
// a consistent re-score and spans.
template <class T, template <class> class Ops>
void check_pair(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t, const Scores &sc) {
    for (bool local : {true, false}) {
        const Traced want = full_matrix(q, t, sc, local);
        const Traced got = striped<T, Ops>(q, t, sc, local);
        const std::string label = std::string(local ? "local" : "global") + " lanes " +
                                  std::to_string(Ops<T>::lanes) + " q " +
                                  std::string(q.begin(), q.end()) + " t " +
                                  std::string(t.begin(), t.end()) + " scores " +
                                  std::to_string(sc.match) + "/" + std::to_string(sc.mismatch) +
                                  "/" + std::to_string(sc.open) + "/" + std::to_string(sc.extend);
        if (Ops<T>::lanes == 1) {
            EXPECT_EQ(got, want) << label;
            continue;
        }
        EXPECT_EQ(got.score, want.score) << label << " got " << got;
        uint64_t qe = 0, te = 0;
        EXPECT_EQ(rescore(got, q, t, sc, local, qe, te), got.score) << label << " got " << got;
        EXPECT_EQ(qe, got.query_end) << label;
        EXPECT_EQ(te, got.target_end) << label;
        if (!local) {
            EXPECT_EQ(got.query_start, 0u) << label;
            EXPECT_EQ(got.target_start, 0u) << label;
            EXPECT_EQ(got.query_end, q.size()) << label;
            EXPECT_EQ(got.target_end, t.size()) << label;
        }
    }
}

inline std::vector<uint8_t> ids(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

template <class T, template <class> class Ops>
void check_examples() {
    struct Case {
        const char *q, *t;
        Scores sc;
        bool local;
        Traced want;
    };
    const Case cases[] = {
        {"AC", "A", {2, -1, -3, -1}, false, {-1, 0, 2, 0, 1, "=D"}},
        {"AAAC", "A", {2, -1, -3, -1}, false, {-3, 0, 4, 0, 1, "=DDD"}},
        {"AAAGGGCAAC", "AAGAAC", {2, -2, -3, -1}, true, {7, 1, 10, 0, 6, "===DDD==="}},
        {"ABC", "", {2, -1, -3, -1}, false, {-5, 0, 3, 0, 0, "DDD"}},
        {"", "ABC", {2, -1, -3, -1}, false, {-5, 0, 0, 0, 3, "III"}},
        {"", "", {2, -1, -3, -1}, false, {}},
        {"ABC", "", {2, -1, -3, -1}, true, {}},
        {"AAAA", "CCC", {2, -1, -3, -1}, true, {}},
        {"ACxAC", "AC", {2, -1, -3, -1}, true, {4, 0, 2, 0, 2, "=="}},
    };
    for (const Case &c : cases)
        EXPECT_EQ((striped<T, Ops>(ids(c.q), ids(c.t), c.sc, c.local)), c.want)
            << "lanes " << Ops<T>::lanes << " " << c.q << "/" << c.t;
}

// Random pairs whose scores fit T, at query lengths around the lane and
// segment boundaries, in both correction forms (open <= extend and
// extend < open), and similar pairs with a deleted block.
template <class T, template <class> class Ops>
void check_random_pairs(uint64_t seed) {
    constexpr size_t lanes = Ops<T>::lanes;
    std::mt19937_64 rng(seed);
    const Scores params[] = {{2, -1, -3, -1}, {1, -3, -1, -2}, {3, 2, -2, 0}, {2, -2, 0, -1},
                             {1, 0, -4, -1},  {2, -1, -1, -4}, {1, 1, -2, -1}, {2, -3, -5, 0}};
    const size_t lengths[] = {1, 2, lanes - 1, lanes, lanes + 1, 2 * lanes - 1, 2 * lanes + 1,
                              3 * lanes};
    for (const Scores &sc : params)
        for (size_t n : lengths) {
            if (n == 0) continue;
            for (int rep = 0; rep < 3; ++rep) {
                size_t m = 1 + rng() % (n + 4);
                const int64_t top = std::max({std::abs(sc.match), std::abs(sc.mismatch),
                                              std::abs(sc.open), std::abs(sc.extend)});
                if (int64_t(n + m + 2) * top >= int64_t(std::numeric_limits<T>::max()))
                    continue;
                const auto q = test_inputs::random_symbols(rng, n, 1 + rep);
                auto t = test_inputs::random_symbols(rng, m, 1 + rep);
                check_pair<T, Ops>(q, t, sc);
                if (n > 3) {
                    // The query with a block deleted, across a lane boundary.
                    const size_t at = std::min(n - 2, size_t(1 + rng() % (n - 2)));
                    const size_t len = std::min(n - at, size_t(1 + rng() % 5));
                    std::vector<uint8_t> cut(q.begin(), q.begin() + at);
                    cut.insert(cut.end(), q.begin() + at + len, q.end());
                    if (!cut.empty()) check_pair<T, Ops>(q, cut, sc);
                }
            }
        }
}

// The direction matrix is refused before it is allocated when its size
// does not fit.
inline void check_direction_size() {
    EXPECT_THROW(detail::make_affine_directions(uint64_t(1) << 40, uint64_t(1) << 20, 64),
                 std::bad_alloc);
    EXPECT_THROW(detail::make_affine_directions(~uint64_t(0), 1, 1), std::bad_alloc);
    EXPECT_EQ(detail::make_affine_directions(3, 2, 4).size(), 32u);
}

template <class T, template <class> class Ops>
void check_all(uint64_t seed) {
    check_examples<T, Ops>();
    check_random_pairs<T, Ops>(seed);
}

}  // namespace striped_affine_cases
