// The bounded-memory CIGAR kernels on the tier's vector operations.
#include "tier_backend.hpp"
#include "bounded_cigar_cases.hpp"

namespace {

using namespace quorvan;

// Typed over the four score widths. Each test skips when the processor lacks the tier.
template <class T>
class BoundedCigarTier : public ::testing::Test {};
using ScoreTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(BoundedCigarTier, ScoreTypes);

TYPED_TEST(BoundedCigarTier, AgreeWithFullMatrixPrograms) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    // Adding sizeof(TypeParam) gives each score width its own number: 24, 25, 27 and 31.
    bounded_cigar_cases::check_all<TypeParam, DiagonalOps>(23 + sizeof(TypeParam));
}

TYPED_TEST(BoundedCigarTier, LongQueriesCrossManyBlocks) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    bounded_cigar_cases::check_long<TypeParam, DiagonalOps>(230 + sizeof(TypeParam));
}

// The banded runs must give the same CIGAR text as the unbanded ones.
TYPED_TEST(BoundedCigarTier, BandChangesNoText) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    bounded_cigar_cases::check_band<TypeParam, DiagonalOps>(2300 + sizeof(TypeParam));
}

}  // namespace
