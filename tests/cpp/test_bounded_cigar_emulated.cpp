// The bounded-memory CIGAR kernels on emulated vector operations of 1 to 64
// lanes, so that the anti-diagonal passes meet every remainder.
#define QV_SIMD_TARGET
#include "emulated_ops.hpp"
#include "bounded_cigar_cases.hpp"

namespace {

using namespace quorvan;

// Typed over the four score widths. The emulated operations need no processor check.
template <class T>
class BoundedCigarEmulated : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(BoundedCigarEmulated, ScoreTypes);

TYPED_TEST(BoundedCigarEmulated, AgreeWithFullMatrixProgramsAtManyLaneCounts) {
    using T = TypeParam;
    // Lane counts of 1, 3 and 8 make the anti-diagonal passes end at different remainders. Each
    // call gets a different number, so no two runs repeat.
    bounded_cigar_cases::check_all<T, emulated::Lanes<1>::ops>(1);
    bounded_cigar_cases::check_all<T, emulated::Lanes<3>::ops>(2);
    bounded_cigar_cases::check_all<T, emulated::Lanes<8>::ops>(3);
    bounded_cigar_cases::check_long<T, emulated::Lanes<5>::ops>(4);
}

TYPED_TEST(BoundedCigarEmulated, BandChangesNoTextAtManyLaneCounts) {
    using T = TypeParam;
    bounded_cigar_cases::check_band<T, emulated::Lanes<1>::ops>(5);
    bounded_cigar_cases::check_band<T, emulated::Lanes<3>::ops>(6);
    bounded_cigar_cases::check_band<T, emulated::Lanes<8>::ops>(7);
    // 64 lanes may exceed the whole anti-diagonal of short cases, so single partial passes are
    // covered too.
    bounded_cigar_cases::check_band<T, emulated::Lanes<64>::ops>(8);
}

}  // namespace
