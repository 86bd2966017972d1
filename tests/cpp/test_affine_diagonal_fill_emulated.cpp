// The anti-diagonal fill and band of the affine tracebacks on emulated
// vector operations of 1 to 32 lanes: the same records as the row-order
// fill and band, accepted and rejected alike.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"

#include <gtest/gtest.h>

#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include "random_symbols.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "traceback/affine_diagonal_fill.hpp"
#include "traceback/local_affine_end.hpp"

namespace {

using namespace quorvan;

// Checks on emulated vector operations of several lane counts that the vector paths of the affine
// tracebacks give the same records as the row-order reference paths. `check` compares full local
// and global tracebacks on random pairs, including empty ones. `check_band` compares banded
// tracebacks for acceptance and records at the exact score and one off. `check_end_box` compares
// the end-box and optimal-band tracebacks with a band-or-full-matrix reference.
// `check_end_without_score` checks the striped end pass that finds the score itself against the
// one given the exact score. Each test shares one seeded generator across its lane counts, so
// every lane count sees different pairs.
template <class T, template <class> class Ops>
void check(std::mt19937_64 &rng, int rounds) {
    // Each row is passed whole, in one order, to both the reference and the vector call, so both
    // see the same scoring; the rows put the third value below, equal to and above the fourth, and
    // row 4 makes it positive.
    const T params[][4] = {{2, -1, -3, -1}, {1, -1, -1, 0}, {2, -1, -1, -3},
                           {1, 1, -2, -1},  {2, -2, 1, -1}, {1, -3, 0, -2}};
    for (int round = 0; round < rounds; ++round) {
        // round % 6 cycles through the rows, so 60 rounds use each row ten times.
        const T *p = params[round % 6];
        // Rounds 0, 7, 14, … take a query of 0 to 2 symbols, and rounds divisible by 5 do the same
        // for the target, so empty and one-symbol inputs are hit; round 0 and round 35 make both
        // short.
        const size_t n = round % 7 == 0 ? rng() % 3 : rng() % 70;
        const size_t m = round % 5 == 0 ? rng() % 3 : rng() % 70;
        const std::vector<uint8_t> a = test_inputs::random_symbols(rng, n, 3);
        const std::vector<uint8_t> b = test_inputs::random_symbols(rng, m, 3);
        // The round number is printed with any failure; with the fixed seed and call order, the
        // failing pair can be regenerated.
        SCOPED_TRACE(round);
        // The template flag true selects local here, matching its use with `banded<T, true>` when
        // `local` is set below.
        const AlignmentPath lr = affine_traceback::full_path<T, true>(
            a.data(), n, b.data(), m, {p[0], p[1], p[2], p[3]});
        const AlignmentPath lv = local_affine_traceback_full_path_on<T, Ops>(
            a.data(), n, b.data(), m, p[0], p[1], p[2], p[3]);
        // Every field is compared, not only the score, so the vector fill must break ties exactly
        // as the row-order fill does.
        EXPECT_EQ(lv.operations, lr.operations);
        EXPECT_EQ(lv.score, lr.score);
        EXPECT_EQ(lv.query_start, lr.query_start);
        EXPECT_EQ(lv.query_end, lr.query_end);
        EXPECT_EQ(lv.target_start, lr.target_start);
        EXPECT_EQ(lv.target_end, lr.target_end);
        // The global comparison checks operations and score only; the spans are not compared.
        const AlignmentPath gr = affine_traceback::full_path<T, false>(
            a.data(), n, b.data(), m, {p[0], p[1], p[2], p[3]});
        const AlignmentPath gv = global_affine_traceback_full_path_on<T, Ops>(
            a.data(), n, b.data(), m, p[0], p[1], p[2], p[3]);
        EXPECT_EQ(gv.operations, gr.operations);
        EXPECT_EQ(gv.score, gr.score);
        // The result forms that carry a CIGAR are compared with the references' CIGARs, so both
        // output forms are covered.
        EXPECT_EQ((local_affine_traceback_full_on<T, Ops>(a.data(), n, b.data(), m, p[0], p[1],
                                                          p[2], p[3])
                       .cigar),
                  lr.cigar);
        EXPECT_EQ((global_affine_traceback_full_on<T, Ops>(a.data(), n, b.data(), m, p[0], p[1],
                                                           p[2], p[3])
                       .cigar),
                  gr.cigar);
    }
}

TEST(AffineDiagonalFill, SameRecordsAsTheRowOrderFill) {
    std::mt19937_64 rng(30);
    check<int16_t, emulated::Lanes<1>::ops>(rng, 60);
    check<int16_t, emulated::Lanes<3>::ops>(rng, 60);
    check<int32_t, emulated::Lanes<8>::ops>(rng, 60);
    check<int64_t, emulated::Lanes<32>::ops>(rng, 60);
}

template <class T, template <class> class Ops>
void check_band(std::mt19937_64 &rng, int rounds) {
    const T params[][4] = {{2, -1, -3, -1}, {1, -1, -1, 0}, {2, -1, -1, -3},
                           {1, 1, -2, -1},  {2, -2, 1, -1}, {1, -3, 0, -2}};
    for (int round = 0; round < rounds; ++round) {
        const T *p = params[round % 6];
        // Queries of 33 to 122 symbols.
        const size_t n = 33 + rng() % 90;
        std::vector<uint8_t> a = test_inputs::random_symbols(rng, n, 4), b;
        // One round in three uses an unrelated target; the others use an edited copy of the query,
        // whose best path stays near the main diagonal.
        if (round % 3 == 0) {
            b = test_inputs::random_symbols(rng, 33 + rng() % 90, 4);
        } else {
            for (uint8_t c : a) {  // similar: a few edits
                // r is 0 to 11: 0 drops the symbol, 1 replaces it with a random one of four
                // letters (possibly the same), 2 keeps it and inserts a random letter after it,
                // and any other value copies it.
                const uint64_t r = rng() % 12;
                if (r == 0) continue;
                b.push_back(r == 1 ? uint8_t('A' + rng() % 4) : c);
                if (r == 2) b.push_back(uint8_t('A' + rng() % 4));
            }
        }
        const size_t m = b.size();
        const affine_traceback::Scores<T> s{p[0], p[1], p[2], p[3]};
        // When no half-width is returned for these lengths, the round is skipped without any
        // check.
        const std::optional<uint64_t> w = affine_traceback::band_half_width(n, m);
        if (!w)
            continue;
        SCOPED_TRACE(round);
        for (const bool local : {true, false}) {
            const int64_t exact =
                local ? gotoh_local_score<T>(a.data(), n, b.data(), m, p[0], p[1], p[2], p[3])
                      : global_affine_end_score<T>(a.data(), n, b.data(), m, p[0], p[1], p[2],
                                                   p[3]);
            // The exact score and one above and below it: the band must accept or reject each
            // alike in both fills, not only on the exact score.
            for (const int64_t score : {exact, exact + 1, exact - 1}) {
                const auto row = local ? affine_traceback::banded<T, true>(a.data(), n, b.data(),
                                                                          m, s, score, *w)
                                       : affine_traceback::banded<T, false>(
                                             a.data(), n, b.data(), m, s, score, *w);
                const auto vec =
                    local ? affine_traceback::banded_vector<T, Ops, true>(a.data(), n, b.data(),
                                                                         m, s, score, *w)
                          : affine_traceback::banded_vector<T, Ops, false>(a.data(), n, b.data(),
                                                                          m, s, score, *w);
                // ASSERT returns from check_band on a mismatch, so the later dereference of vec
                // never sees an empty optional.
                ASSERT_EQ(row.has_value(), vec.has_value()) << local << " " << score;
                if (row) {
                    EXPECT_EQ(vec->cigar, row->cigar);
                    EXPECT_EQ(vec->score, row->score);
                    EXPECT_EQ(vec->query_start, row->query_start);
                    EXPECT_EQ(vec->query_end, row->query_end);
                    EXPECT_EQ(vec->target_start, row->target_start);
                    EXPECT_EQ(vec->target_end, row->target_end);
                }
            }
        }
    }
}

TEST(AffineDiagonalFill, SameBandAsTheRowOrderBand) {
    std::mt19937_64 rng(31);
    check_band<int16_t, emulated::Lanes<1>::ops>(rng, 30);
    check_band<int16_t, emulated::Lanes<3>::ops>(rng, 30);
    check_band<int32_t, emulated::Lanes<8>::ops>(rng, 30);
    check_band<int64_t, emulated::Lanes<32>::ops>(rng, 30);
}

// The traceback with the end-cell box (local) and the band of the optimal
// score (global) against the diagonal band, else the full matrix: the same
// records, on pairs whose alignments leave the main diagonal, for every
// lane count of the striped end pass.
template <class T, template <class> class Ops>
void check_end_box(std::mt19937_64 &rng, int rounds) {
    using namespace affine_traceback;
    const T params[][4] = {{2, -1, -3, -1}, {1, -3, -5, -2}, {1, -1, -1, 0},
                           {2, -1, -1, -3}, {1, -3, 0, -2},  {2, -2, 1, -1}};
    for (int round = 0; round < rounds; ++round) {
        const T *p = params[round % 6];
        const Scores<T> s{p[0], p[1], p[2], p[3]};
        // Every fourth round takes a short query of 1 to 40 symbols; the others take 20 to 169.
        const size_t n = round % 4 == 0 ? 1 + rng() % 40 : 20 + rng() % 150;
        std::vector<uint8_t> a = test_inputs::random_symbols(rng, n, round % 3 == 0 ? 2 : 4);
        std::vector<uint8_t> b = test_inputs::random_symbols(rng, 60 + rng() % 200, 4);
        // A piece of a planted into b far from the main diagonal.
        const size_t from = rng() % n, len = std::min<size_t>(n - from, 5 + rng() % 30);
        b.insert(b.begin() + long(rng() % (b.size() + 1)), a.begin() + long(from),
                 a.begin() + long(from + len));
        // Odd rounds swap the roles, so the planted piece also appears in the query.
        if (round % 2)
            std::swap(a, b);
        const size_t qn = a.size(), m = b.size();
        SCOPED_TRACE(round);
        const int64_t exact =
            gotoh_local_score<T>(a.data(), qn, b.data(), m, p[0], p[1], p[2], p[3]);
        // The lambda takes std::true_type or std::false_type so decltype(local)::value is a
        // compile-time flag for the templates; it tries the row band at the known score and falls
        // back to the full matrix when the band returns nothing.
        auto band_or_full = [&](auto local) -> AffineTraceResult {
            const int64_t score = local ? exact
                                        : global_affine_end_score<T>(a.data(), qn, b.data(), m,
                                                                     p[0], p[1], p[2], p[3]);
            if (auto r = band_attempt<T, decltype(local)::value, RowBand>(a.data(), qn, b.data(),
                                                                          m, s, score))
                return *r;
            return full_result<T, decltype(local)::value>(a.data(), qn, b.data(), m, s);
        };
        const AffineTraceResult lw = band_or_full(std::true_type{});
        // The local traceback is handed the exact score and uses the striped end pass of the lane
        // count under test.
        const AffineTraceResult lg = local_affine_traceback<T, RowFill, RowBand, StripedEnd<Ops>>(
            a.data(), qn, b.data(), m, p[0], p[1], p[2], p[3], exact);
        EXPECT_EQ(lg.cigar, lw.cigar);
        EXPECT_EQ(lg.score, lw.score);
        EXPECT_EQ(lg.query_start, lw.query_start);
        EXPECT_EQ(lg.query_end, lw.query_end);
        EXPECT_EQ(lg.target_start, lw.target_start);
        EXPECT_EQ(lg.target_end, lw.target_end);
        const AffineTraceResult gw = band_or_full(std::false_type{});
        // The global traceback gets no score (nullopt); its CIGAR and score must still match the
        // reference.
        const AffineTraceResult gg = global_affine_traceback<T, RowFill, RowBand>(
            a.data(), qn, b.data(), m, p[0], p[1], p[2], p[3], std::nullopt);
        EXPECT_EQ(gg.cigar, gw.cigar);
        EXPECT_EQ(gg.score, gw.score);
    }
}

TEST(AffineDiagonalFill, EndBoxAndOptimalBandTraceTheFullMatrix) {
    std::mt19937_64 rng(32);
    check_end_box<int16_t, emulated::Lanes<1>::ops>(rng, 40);
    check_end_box<int16_t, emulated::Lanes<3>::ops>(rng, 40);
    check_end_box<int32_t, emulated::Lanes<8>::ops>(rng, 40);
    check_end_box<int32_t, emulated::Lanes<32>::ops>(rng, 40);
}

// The end pass that finds the score itself (linear gaps, as the local
// linear CIGARs run it) against the pass given the exact score: the same
// score, end cell and row bests, for every lane count, with tied best
// cells (two-letter sequences) and pairs without a positive cell.
template <class T, template <class> class Ops>
void check_end_without_score(std::mt19937_64 &rng, int rounds) {
    using namespace affine_traceback;
    // The third value serves as both gap values below, so gaps are linear; the all-negative last
    // row leaves no positive cell.
    const T params[][3] = {{2, -1, -1}, {1, -3, -2}, {1, 0, -1}, {3, -2, -5}, {-1, -1, -1}};
    for (int round = 0; round < rounds; ++round) {
        const T *p = params[round % 5];
        const Scores<T> s{p[0], p[1], p[2], p[2]};
        // Every third round takes a query of 1 to 9 symbols, below and near the larger lane
        // counts.
        const size_t n = 1 + rng() % (round % 3 == 0 ? 9 : 120), m = 1 + rng() % 200;
        // Odd rounds use the smaller symbol set, which makes several cells with the best score
        // common, so the tie choice of the end cell is tested.
        const std::vector<uint8_t> a = test_inputs::random_symbols(rng, n, round % 2 ? 2 : 4);
        const std::vector<uint8_t> b = test_inputs::random_symbols(rng, m, round % 2 ? 2 : 4);
        SCOPED_TRACE(round);
        const int64_t exact =
            gotoh_local_score<T>(a.data(), n, b.data(), m, p[0], p[1], p[2], p[2]);
        const std::optional<LocalEnd> found =
            StripedEnd<Ops>::template find_best<T>(a.data(), n, b.data(), m, s);
        // Without a positive cell the pass that finds the score must report no end at all.
        if (exact < 1) {
            EXPECT_FALSE(found);
            continue;
        }
        const std::optional<LocalEnd> known =
            StripedEnd<Ops>::template find<T, false>(a.data(), n, b.data(), m, s, exact);
        // ASSERT returns from the function if either pass gave nothing, before the fields are
        // read.
        ASSERT_TRUE(found && known);
        EXPECT_EQ(found->score, exact);
        EXPECT_EQ(found->i, known->i);
        EXPECT_EQ(found->j, known->j);
        // The row and column bests must agree too, not only the end cell and score.
        EXPECT_EQ(found->row_best, known->row_best);
        EXPECT_EQ(found->col_best, known->col_best);
    }
}

TEST(AffineDiagonalFill, EndPassFindsTheScoreItself) {
    std::mt19937_64 rng(33);
    check_end_without_score<int16_t, emulated::Lanes<1>::ops>(rng, 60);
    check_end_without_score<int16_t, emulated::Lanes<3>::ops>(rng, 60);
    check_end_without_score<int32_t, emulated::Lanes<8>::ops>(rng, 60);
    check_end_without_score<int32_t, emulated::Lanes<32>::ops>(rng, 60);
}

}  // namespace
