// The linear full-matrix traceback on emulated vector operations of 1 to
// 64 lanes, against the row-by-row scalar traceback.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "profile_traceback_cases.hpp"

namespace {

template <class T>
class ProfileTracebackEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(ProfileTracebackEmulated, ScoreTypes);

TYPED_TEST(ProfileTracebackEmulated, AgreesWithTheRowByRowTracebackAtManyLaneCounts) {
    using T = TypeParam;
    profile_traceback_cases::check_all<T, emulated::Lanes<1>::ops>(1, 40);
    profile_traceback_cases::check_all<T, emulated::Lanes<2>::ops>(2, 40);
    profile_traceback_cases::check_all<T, emulated::Lanes<3>::ops>(3, 40);
    profile_traceback_cases::check_all<T, emulated::Lanes<8>::ops>(4, 60);
    profile_traceback_cases::check_all<T, emulated::Lanes<32>::ops>(5, 70);
    profile_traceback_cases::check_all<T, emulated::Lanes<64>::ops>(6, 140);
}

// 8-bit cells: lengths whose bound (n + m) x 3 stays below 128.
TEST(ProfileTracebackEmulated, EightBitCells) {
    profile_traceback_cases::check_all<int8_t, emulated::Lanes<4>::ops>(7, 20);
    profile_traceback_cases::check_all<int8_t, emulated::Lanes<16>::ops>(8, 20);
}

TEST(ProfileTracebackEmulated, ImpossibleMatrixIsRefusedBeforeAllocating) {
    const uint8_t a = 'A';
    // Lengths are only read through the pointers when cells are computed:
    // the size check comes first.
    EXPECT_THROW((quorvan::profile_traceback::global_profile_traceback<int64_t, emulated::Lanes<4>::ops>(
                     &a, uint64_t(1) << 40, &a, uint64_t(1) << 40, 1, -1, -1)),
                 std::bad_alloc);
    EXPECT_THROW((quorvan::profile_traceback::local_profile_traceback<int64_t, emulated::Lanes<4>::ops>(
                     &a, uint64_t(1) << 33, &a, uint64_t(1) << 33, 1, -1, -1)),
                 std::bad_alloc);
}

}  // namespace
