// The full-matrix affine tracebacks (operation and CIGAR sinks): the tie
// and border examples, identical records at every width, and random pairs
// whose paths re-score to the exact local and global scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "farrar/gotoh.hpp"
#include "farrar/scalar_affine.hpp"
#include "random_symbols.hpp"
#include "traceback/affine_full_traceback.hpp"

using namespace quorvan;

namespace {

using Seq = std::vector<uint8_t>;

Seq seq(const std::string &s) { return Seq(s.begin(), s.end()); }

struct Params {
    int64_t match, mismatch, open, extend;
};

template <class T>
AlignmentPath path(bool local, const Seq &a, const Seq &b, Params p) {
    return local ? local_affine_traceback_full_path<T>(a.data(), a.size(), b.data(), b.size(),
                                                       T(p.match), T(p.mismatch), T(p.open),
                                                       T(p.extend))
                 : global_affine_traceback_full_path<T>(a.data(), a.size(), b.data(), b.size(),
                                                        T(p.match), T(p.mismatch), T(p.open),
                                                        T(p.extend));
}

template <class T>
AffineTraceResult result(bool local, const Seq &a, const Seq &b, Params p) {
    return local ? local_affine_traceback_full<T>(a.data(), a.size(), b.data(), b.size(),
                                                  T(p.match), T(p.mismatch), T(p.open),
                                                  T(p.extend))
                 : global_affine_traceback_full<T>(a.data(), a.size(), b.data(), b.size(),
                                                   T(p.match), T(p.mismatch), T(p.open),
                                                   T(p.extend));
}

// The score of an operation string placed at the starts: an interior gap
// run of k scores open + (k - 1) x max(open, extend) (the recurrence may
// reopen), a global alignment's leading run open + (k - 1) x extend.
int64_t rescore(const std::string &ops, const Seq &a, const Seq &b, uint64_t i, uint64_t j,
                Params p, bool local, uint64_t &i_end, uint64_t &j_end) {
    int64_t score = 0;
    for (size_t k = 0; k < ops.size();) {
        const char op = ops[k];
        if (op == '=' || op == 'X') {
            EXPECT_LT(i, a.size());
            EXPECT_LT(j, b.size());
            EXPECT_EQ(a[i] == b[j], op == '=');
            score += op == '=' ? p.match : p.mismatch;
            ++i, ++j, ++k;
            continue;
        }
        size_t run = 1;
        while (k + run < ops.size() && ops[k + run] == op) ++run;
        const int64_t step = (!local && k == 0) ? p.extend : std::max(p.open, p.extend);
        score += p.open + int64_t(run - 1) * step;
        (op == 'D' ? i : j) += run;
        k += run;
    }
    i_end = i;
    j_end = j;
    return score;
}

TEST(AffineFullTraceback, Examples) {
    struct Case {
        bool local;
        const char *a, *b;
        Params p;
        const char *ops;
        int64_t score;
        uint64_t qs, qe, ts, te;
    } cases[] = {
        {true, "", "ACG", {2, -1, -3, -1}, "", 0, 0, 0, 0, 0},
        {true, "AB", "CD", {2, -1, -3, -1}, "", 0, 0, 0, 0, 0},
        {true, "A", "AA", {2, -1, -3, -1}, "=", 2, 0, 1, 0, 1},
        {true, "CC", "AAAC", {2, -1, -3, -1}, "=", 2, 0, 1, 3, 4},
        {true, "CAACA", "CCACA", {2, -1, -1, -1}, "=X===", 7, 0, 5, 0, 5},
        {true, "AACCGGC", "GAGACGC", {2, -1, -1, -1}, "=I==DD==", 7, 0, 7, 1, 7},
        {true, "A", "C", {2, -1, 3, 1}, "D", 3, 0, 1, 1, 1},
        {false, "", "ACG", {2, -1, -3, -1}, "III", -5, 0, 0, 0, 3},
        {false, "ACG", "", {2, -1, -3, -1}, "DDD", -5, 0, 3, 0, 0},
        {false, "", "", {2, -1, -3, -1}, "", 0, 0, 0, 0, 0},
        {false, "A", "AAA", {2, -1, -3, -1}, "II=", -2, 0, 1, 0, 3},
        {false, "AAA", "A", {2, -1, -3, -1}, "DD=", -2, 0, 3, 0, 1},
        {false, "XY", "Y", {2, -1, -3, -1}, "D=", -1, 0, 2, 0, 1},
        {false, "AC", "CA", {1, -1, -1, 0}, "I=D", -1, 0, 2, 0, 2},
        {false, "AAA", "B", {2, -3, -1, -5}, "IDDD", -4, 0, 3, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const AlignmentPath r = path<int32_t>(c.local, seq(c.a), seq(c.b), c.p);
        EXPECT_EQ(r.operations, c.ops);
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.query_start, c.qs);
        EXPECT_EQ(r.query_end, c.qe);
        EXPECT_EQ(r.target_start, c.ts);
        EXPECT_EQ(r.target_end, c.te);
        const AffineTraceResult t = result<int32_t>(c.local, seq(c.a), seq(c.b), c.p);
        EXPECT_EQ(t.cigar, format_cigar(c.ops));
        EXPECT_EQ(t.score, c.score);
        EXPECT_EQ(t.query_start, c.qs);
        EXPECT_EQ(t.target_start, c.ts);
        EXPECT_EQ(t.query_end, c.qe);
        EXPECT_EQ(t.target_end, c.te);
    }
}

TEST(AffineFullTraceback, RandomPairsRescoreAtEveryWidth) {
    std::mt19937_64 rng(24);
    const Params params[] = {{2, -1, -3, -1}, {1, -1, -1, 0},  {2, -1, -1, -3}, {1, 1, -2, -1},
                             {2, -2, 1, -1},  {1, -1, -1, 2},  {3, 1, 2, 1},    {1, -3, 0, -2}};
    for (int round = 0; round < 120; ++round) {
        const Params p = params[round % 8];
        const Seq a = test_inputs::random_symbols(rng, rng() % 24, 3);
        const Seq b = test_inputs::random_symbols(rng, rng() % 24, 3);
        for (const bool local : {true, false}) {
            SCOPED_TRACE(round);
            const AlignmentPath r8 = path<int8_t>(local, a, b, p);
            const int64_t exact =
                local ? gotoh_local_score<int64_t>(a.data(), a.size(), b.data(), b.size(),
                                                   p.match, p.mismatch, p.open, p.extend)
                      : scalar_global_affine_score(a.data(), a.size(), b.data(), b.size(),
                                                   p.match, p.mismatch, p.open, p.extend);
            EXPECT_EQ(r8.score, exact);
            uint64_t qe = 0, te = 0;
            EXPECT_EQ(rescore(r8.operations, a, b, r8.query_start, r8.target_start, p, local,
                              qe, te),
                      exact);
            EXPECT_EQ(qe, r8.query_end);
            EXPECT_EQ(te, r8.target_end);
            if (!local) {
                EXPECT_EQ(r8.query_end, a.size());
                EXPECT_EQ(r8.target_end, b.size());
            }
            const AlignmentPath r16 = path<int16_t>(local, a, b, p);
            const AlignmentPath r64 = path<int64_t>(local, a, b, p);
            EXPECT_EQ(r16.operations, r8.operations);
            EXPECT_EQ(r64.operations, r8.operations);
            EXPECT_EQ(r64.query_start, r8.query_start);
            EXPECT_EQ(r64.target_start, r8.target_start);
            EXPECT_EQ(result<int64_t>(local, a, b, p).cigar, r8.cigar);
        }
    }
}

TEST(AffineFullTraceback, HugeMatrixIsRefusedBeforeAllocating) {
    EXPECT_THROW(affine_traceback::direction_bytes(uint64_t(1) << 32, uint64_t(1) << 32),
                 std::bad_alloc);
    EXPECT_THROW(affine_traceback::direction_bytes(UINT64_MAX, 1), std::bad_alloc);
    EXPECT_EQ(affine_traceback::direction_bytes(2, 3), 12u);
}

}  // namespace
