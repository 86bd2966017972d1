// The full-matrix affine tracebacks (operation and CIGAR sinks) and the
// banded tracebacks with a known score: the tie and border examples,
// identical records at every width, the band thresholds, and random pairs
// whose paths re-score to the exact local and global scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "farrar/kernels/gotoh.hpp"
#include "farrar/kernels/scalar_affine.hpp"
#include "random_symbols.hpp"
#include "traceback/affine_full_traceback.hpp"
#include "traceback/affine_profile_traceback.hpp"

using namespace quorvan;

namespace {

using Seq = std::vector<uint8_t>;

// Turns a string into its byte values, so that test sequences can be written as letters.
Seq seq(const std::string &s) { return Seq(s.begin(), s.end()); }

// The four scores are held in 64 bits and cast to the kernel's score type at each call. Open and
// extend are added as given, so negative values act as penalties.
struct Params {
    int64_t match, mismatch, open, extend;
};

// Chooses the local or global instantiation of full_path at run time. Each score is narrowed to T
// by a plain cast, so every parameter set used with int8_t must fit in it.
template <class T>
AlignmentPath path(bool local, const Seq &a, const Seq &b, Params p) {
    const affine_traceback::Scores<T> s{T(p.match), T(p.mismatch), T(p.open), T(p.extend)};
    return local ? affine_traceback::full_path<T, true>(a.data(), a.size(), b.data(), b.size(), s)
                 : affine_traceback::full_path<T, false>(a.data(), a.size(), b.data(), b.size(),
                                                         s);
}

// The same dispatch as path, but through full_result, the CIGAR sink, so that both sinks can be
// run on one input.
template <class T>
AffineTraceResult result(bool local, const Seq &a, const Seq &b, Params p) {
    const affine_traceback::Scores<T> s{T(p.match), T(p.mismatch), T(p.open), T(p.extend)};
    return local ? affine_traceback::full_result<T, true>(a.data(), a.size(), b.data(), b.size(),
                                                          s)
                 : affine_traceback::full_result<T, false>(a.data(), a.size(), b.data(),
                                                           b.size(), s);
}

// The score of an operation string placed at the starts: an interior gap
// run of k scores open + (k - 1) x max(open, extend) (the recurrence may
// reopen), a global alignment's leading run open + (k - 1) x extend.
int64_t rescore(const std::string &ops, const Seq &a, const Seq &b, uint64_t i, uint64_t j,
                Params p, bool local, uint64_t &i_end, uint64_t &j_end) {
    // The score starts at 0 because the path is scored only from the given start positions.
    int64_t score = 0;
    // k is advanced inside the body, not in the loop header, because a gap run consumes several
    // characters at once.
    for (size_t k = 0; k < ops.size();) {
        const char op = ops[k];
        // '=' and 'X' each consume one symbol from both sequences. The expectations check that the
        // path stays inside both sequences and that '=' sits exactly on equal symbols.
        if (op == '=' || op == 'X') {
            EXPECT_LT(i, a.size());
            EXPECT_LT(j, b.size());
            EXPECT_EQ(a[i] == b[j], op == '=');
            score += op == '=' ? p.match : p.mismatch;
            ++i, ++j, ++k;
            continue;
        }
        // Any other letter starts a gap run. run counts its repeats so that the open score is
        // charged only once per run.
        size_t run = 1;
        while (k + run < ops.size() && ops[k + run] == op) ++run;
        // With {2, -1, -1, -3}, an interior run of three scores -1 + 2 x max(-1, -3) = -3, while a
        // leading global run of three scores -1 + 2 x -3 = -7.
        const int64_t step = (!local && k == 0) ? p.extend : std::max(p.open, p.extend);
        // 'D' consumes query symbols (i), and every other gap letter consumes target symbols (j).
        score += p.open + int64_t(run - 1) * step;
        (op == 'D' ? i : j) += run;
        k += run;
    }
    // The ends reached are handed back so that callers can compare them with the path's own end
    // coordinates.
    i_end = i;
    j_end = j;
    return score;
}

// Every row goes through both sinks, so the operation string and the CIGAR must describe the same
// path with the same half-open coordinates. For example, "CC" against "AAAC" matches only at
// target position 3, giving target start 3 and end 4.
TEST(AffineFullTraceback, Examples) {
    // ops is the expected operation string, and qs/qe and ts/te are the expected query and target
    // starts and ends. In the "AAA"/"B" row with scores {2, -3, -1, -5}, "IDDD" scores -1 for the
    // leading insertion plus -1 + 2 x max(-1, -5) = -3 for the interior deletions, which is -4.
    // That beats a mismatch with two leading deletions: -3 + (-1 - 5) = -9.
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
    // SCOPED_TRACE tags any failure with the pair being aligned.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const AlignmentPath r = path<int32_t>(c.local, seq(c.a), seq(c.b), c.p);
        EXPECT_EQ(r.operations, c.ops);
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.query_start, c.qs);
        EXPECT_EQ(r.query_end, c.qe);
        EXPECT_EQ(r.target_start, c.ts);
        EXPECT_EQ(r.target_end, c.te);
        // The CIGAR sink must equal format_cigar of the expected operations and report the same
        // score and coordinates.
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
    // The fixed seed makes the 120 rounds reproducible.
    std::mt19937_64 rng(24);
    const Params params[] = {{2, -1, -3, -1}, {1, -1, -1, 0},  {2, -1, -1, -3}, {1, 1, -2, -1},
                             {2, -2, 1, -1},  {1, -1, -1, 2},  {3, 1, 2, 1},    {1, -3, 0, -2}};
    for (int round = 0; round < 120; ++round) {
        // round % 8 cycles through all eight parameter sets, 15 rounds each. The sets include
        // positive gap opens, positive extends and positive mismatches.
        const Params p = params[round % 8];
        // rng() % 24 gives lengths 0 to 23, so empty sides occur.
        const Seq a = test_inputs::random_symbols(rng, rng() % 24, 3);
        const Seq b = test_inputs::random_symbols(rng, rng() % 24, 3);
        for (const bool local : {true, false}) {
            SCOPED_TRACE(round);
            const AlignmentPath r8 = path<int8_t>(local, a, b, p);
            // The exact optimum comes from independent 64-bit kernels, so the int8_t path is
            // checked against a score computed at full width.
            const int64_t exact =
                local ? gotoh_local_score<int64_t>(a.data(), a.size(), b.data(), b.size(),
                                                   p.match, p.mismatch, p.open, p.extend)
                      : scalar_global_affine_score(a.data(), a.size(), b.data(), b.size(),
                                                   p.match, p.mismatch, p.open, p.extend);
            EXPECT_EQ(r8.score, exact);
            uint64_t qe = 0, te = 0;
            // Re-scoring the operations from the path's own start must reproduce the optimum and
            // stop exactly at the path's reported ends.
            EXPECT_EQ(rescore(r8.operations, a, b, r8.query_start, r8.target_start, p, local,
                              qe, te),
                      exact);
            EXPECT_EQ(qe, r8.query_end);
            EXPECT_EQ(te, r8.target_end);
            // A global path must run to the end of both sequences.
            if (!local) {
                EXPECT_EQ(r8.query_end, a.size());
                EXPECT_EQ(r8.target_end, b.size());
            }
            // The 16- and 64-bit paths must have the same operations as the 8-bit one, so
            // tie-breaking does not depend on the score width.
            const AlignmentPath r16 = path<int16_t>(local, a, b, p);
            const AlignmentPath r64 = path<int64_t>(local, a, b, p);
            EXPECT_EQ(r16.operations, r8.operations);
            EXPECT_EQ(r64.operations, r8.operations);
            EXPECT_EQ(r64.query_start, r8.query_start);
            EXPECT_EQ(r64.target_start, r8.target_start);
            // The 64-bit CIGAR sink must produce the same text as the cigar carried in the 8-bit
            // path.
            EXPECT_EQ(result<int64_t>(local, a, b, p).cigar, r8.cigar);
        }
    }
}

// A 2^32 by 2^32 matrix and a UINT64_MAX by 1 matrix must both throw bad_alloc from the size
// computation alone. The expected count for dimensions 2 and 3 is 12.
TEST(AffineFullTraceback, HugeMatrixIsRefusedBeforeAllocating) {
    EXPECT_THROW(affine_traceback::direction_bytes(uint64_t(1) << 32, uint64_t(1) << 32),
                 std::bad_alloc);
    EXPECT_THROW(affine_traceback::direction_bytes(UINT64_MAX, 1), std::bad_alloc);
    EXPECT_EQ(affine_traceback::direction_bytes(2, 3), 12u);
}

// Lengths of 32 or fewer on either side get no band, whatever the other length is. Every row of
// the equal-length table fits floor(length / 16) clamped to 32..128; for example, 1000 / 16 gives
// 62 and 100000 is capped at 128.
TEST(AffineBandedTraceback, HalfWidthThresholds) {
    using affine_traceback::band_half_width;
    EXPECT_FALSE(band_half_width(32, 32));
    EXPECT_EQ(band_half_width(33, 33), std::optional<uint64_t>(32));
    EXPECT_FALSE(band_half_width(0, 600));
    const std::pair<uint64_t, uint64_t> by_length[] = {
        {511, 32}, {512, 32}, {527, 32}, {528, 33}, {1000, 62}, {2047, 127}, {2048, 128},
        {100000, 128}};
    for (const auto &[big, base] : by_length)
        EXPECT_EQ(band_half_width(big, big), std::optional<uint64_t>(base)) << big;
    EXPECT_FALSE(band_half_width(100, 32));
    // With lengths 100 and 33 the expected width is 99 in either order, so argument order does not
    // change the band.
    EXPECT_EQ(band_half_width(100, 33), std::optional<uint64_t>(99));
    EXPECT_EQ(band_half_width(33, 100), std::optional<uint64_t>(99));
}

// Dispatches to the local or global banded traceback. score is the already-known optimum, or
// nullopt when none is given.
template <class T>
AffineTraceResult traced(bool local, const Seq &a, const Seq &b, Params p,
                         std::optional<int64_t> score) {
    return local ? local_affine_traceback<T>(a.data(), a.size(), b.data(), b.size(), T(p.match),
                                             T(p.mismatch), T(p.open), T(p.extend), score)
                 : global_affine_traceback<T>(a.data(), a.size(), b.data(), b.size(),
                                              T(p.match), T(p.mismatch), T(p.open),
                                              T(p.extend), score);
}

// Compares every field of two results, so a difference in any coordinate fails.
void expect_same(const AffineTraceResult &x, const AffineTraceResult &y) {
    EXPECT_EQ(x.cigar, y.cigar);
    EXPECT_EQ(x.score, y.score);
    EXPECT_EQ(x.query_start, y.query_start);
    EXPECT_EQ(x.query_end, y.query_end);
    EXPECT_EQ(x.target_start, y.target_start);
    EXPECT_EQ(x.target_end, y.target_end);
}

TEST(AffineBandedTraceback, BandResultAndFallbacks) {
    // The band's own alignment among equally scored ones (w = 33 < 35).
    const Seq a = seq(std::string(33, 'a') + "b"), b = seq(std::string(34, 'b') + "a");
    // With open -1 and extend 0, a gap of any length costs -1. So 33D1=34I scores -1 + 1 - 1 = -1,
    // and the full matrix's 34I1=33D also scores -1. The band and the full matrix pick different
    // but equally scored paths.
    const Params p{1, -1, -1, 0};
    EXPECT_EQ(traced<int16_t>(false, a, b, p, -1).cigar, "33D1=34I");
    // Without a known score the same banded path is still expected for this pair.
    EXPECT_EQ(traced<int16_t>(false, a, b, p, std::nullopt).cigar, "33D1=34I");
    EXPECT_EQ(result<int16_t>(false, a, b, p).cigar, "34I1=33D");
    EXPECT_EQ(global_affine_end_score<int16_t>(a.data(), a.size(), b.data(), b.size(), 1, -1, -1,
                                               0),
              -1);
    // A local score below 1 is the empty result, whatever the sequences.
    const Seq same = seq(std::string(40, 'A'));
    const AffineTraceResult empty = traced<int32_t>(true, same, same, {2, -1, -3, -1}, 0);
    // AffineTraceResult{} is the empty result, and every field of it is compared.
    expect_same(empty, AffineTraceResult{});
    // A score above the optimum rejects the band: the full matrix's result.
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20; ++round) {
        const Seq x = test_inputs::random_symbols(rng, 40 + rng() % 60, 4);
        Seq y = x;
        // y differs from x at one randomly chosen position.
        y[rng() % y.size()] = 'Z';
        const Params q{2, -1, -3, -1};
        for (const bool local : {true, false}) {
            const int64_t local_best = gotoh_local_score<int64_t>(
                x.data(), x.size(), y.data(), y.size(), q.match, q.mismatch, q.open, q.extend);
            // A global alignment is one candidate for the local optimum, so local_best + 1 exceeds
            // both optima. Both modes must therefore fall back to the full matrix.
            expect_same(traced<int32_t>(local, x, y, q, local_best + 1),
                        result<int32_t>(local, x, y, q));
        }
        // The local optimum traced globally is above the global one here.
        const int64_t local_best = gotoh_local_score<int64_t>(
            x.data(), x.size(), y.data(), y.size(), q.match, q.mismatch, q.open, q.extend);
        const int64_t global_best = scalar_global_affine_score(
            x.data(), x.size(), y.data(), y.size(), q.match, q.mismatch, q.open, q.extend);
        // Only when the local optimum is strictly higher is it an unreachable global score that
        // the band must reject.
        if (local_best > global_best)
            expect_same(traced<int32_t>(false, x, y, q, local_best),
                        result<int32_t>(false, x, y, q));
    }
}

TEST(AffineBandedTraceback, LongPairsRescoreToTheKnownScore) {
    std::mt19937_64 rng(26);
    const Params params[] = {{2, -1, -3, -1}, {1, -1, -1, 0}, {2, -1, -1, -3}, {1, -1, 1, -1}};
    for (int round = 0; round < 24; ++round) {
        const Params p = params[round % 4];
        // Query lengths run from 33 to 632, so they span the band thresholds tested above.
        const Seq a = test_inputs::random_symbols(rng, 33 + rng() % 600, 4);
        Seq b;
        for (uint8_t c : a) {  // a similar target: a few substitutions and gaps
            // For each query symbol: r == 0 (1 in 40) drops it, r == 1 substitutes a random letter
            // from A to D, r == 2 keeps it and inserts a random letter after it, and any other
            // value copies it.
            const uint64_t r = rng() % 40;
            if (r == 0) continue;
            b.push_back(r == 1 ? uint8_t('A' + rng() % 4) : c);
            if (r == 2) b.push_back(uint8_t('A' + rng() % 4));
        }
        for (const bool local : {true, false}) {
            SCOPED_TRACE(round);
            const int64_t exact =
                local ? gotoh_local_score<int64_t>(a.data(), a.size(), b.data(), b.size(),
                                                   p.match, p.mismatch, p.open, p.extend)
                      : scalar_global_affine_score(a.data(), a.size(), b.data(), b.size(),
                                                   p.match, p.mismatch, p.open, p.extend);
            // Passing the exact score lets the banded traceback be used instead of the full
            // matrix.
            const AffineTraceResult r = traced<int32_t>(local, a, b, p, exact);
            EXPECT_EQ(r.score, exact);
            std::string ops;
            // Expands the CIGAR to one letter per column: digits build count in decimal, and each
            // operator letter appends count copies of itself. For example, "12=3I" becomes twelve
            // '=' followed by three 'I'.
            for (size_t k = 0, count = 0; k < r.cigar.size(); ++k) {
                if (r.cigar[k] >= '0' && r.cigar[k] <= '9') {
                    count = count * 10 + size_t(r.cigar[k] - '0');
                } else {
                    ops.append(count, r.cigar[k]);
                    count = 0;
                }
            }
            uint64_t qe = 0, te = 0;
            EXPECT_EQ(rescore(ops, a, b, r.query_start, r.target_start, p, local, qe, te), exact);
            EXPECT_EQ(qe, r.query_end);
            EXPECT_EQ(te, r.target_end);
            // The 64-bit traceback must give exactly the same result as the 32-bit one.
            expect_same(traced<int64_t>(local, a, b, p, exact), r);
        }
    }
}

}  // namespace
