// The anti-diagonal fill of the full affine tracebacks on emulated vector
// operations of 1 to 32 lanes: the same records as the row-order fill.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_symbols.hpp"
#include "traceback/affine_diagonal_fill.hpp"

namespace {

using namespace quorvan;

template <class T, template <class> class Ops>
void check(std::mt19937_64 &rng, int rounds) {
    const T params[][4] = {{2, -1, -3, -1}, {1, -1, -1, 0}, {2, -1, -1, -3},
                           {1, 1, -2, -1},  {2, -2, 1, -1}, {1, -3, 0, -2}};
    for (int round = 0; round < rounds; ++round) {
        const T *p = params[round % 6];
        const size_t n = round % 7 == 0 ? rng() % 3 : rng() % 70;
        const size_t m = round % 5 == 0 ? rng() % 3 : rng() % 70;
        const std::vector<uint8_t> a = test_inputs::random_symbols(rng, n, 3);
        const std::vector<uint8_t> b = test_inputs::random_symbols(rng, m, 3);
        SCOPED_TRACE(round);
        const AlignmentPath lr = local_affine_traceback_full_path<T>(
            a.data(), n, b.data(), m, p[0], p[1], p[2], p[3]);
        const AlignmentPath lv = local_affine_traceback_full_path_on<T, Ops>(
            a.data(), n, b.data(), m, p[0], p[1], p[2], p[3]);
        EXPECT_EQ(lv.operations, lr.operations);
        EXPECT_EQ(lv.score, lr.score);
        EXPECT_EQ(lv.query_start, lr.query_start);
        EXPECT_EQ(lv.query_end, lr.query_end);
        EXPECT_EQ(lv.target_start, lr.target_start);
        EXPECT_EQ(lv.target_end, lr.target_end);
        const AlignmentPath gr = global_affine_traceback_full_path<T>(
            a.data(), n, b.data(), m, p[0], p[1], p[2], p[3]);
        const AlignmentPath gv = global_affine_traceback_full_path_on<T, Ops>(
            a.data(), n, b.data(), m, p[0], p[1], p[2], p[3]);
        EXPECT_EQ(gv.operations, gr.operations);
        EXPECT_EQ(gv.score, gr.score);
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

}  // namespace
