// The linear full-matrix traceback on the tier's own anti-diagonal
// operations (narrowing direction stores included), against the row-by-row
// scalar traceback.
#include "tier_backend.hpp"
#include "profile_traceback_cases.hpp"

namespace {

TEST(ProfileTracebackTierOps, AgreesWithTheRowByRowTraceback) {
    SKIP_WITHOUT_TIER_PROCESSOR();
    using namespace quorvan;
    profile_traceback_cases::check_all<int8_t, DiagonalOps>(11, 20);
    profile_traceback_cases::check_all<int16_t, DiagonalOps>(12, 150);
    profile_traceback_cases::check_all<int32_t, DiagonalOps>(13, 100);
    profile_traceback_cases::check_all<int64_t, DiagonalOps>(14, 100);
}

}  // namespace
