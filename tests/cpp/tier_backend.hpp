// The backend header of the tier these tests are built for: _tiera's unless
// the build names another (the per-tier kernel test programs do).
#pragma once

#ifdef QV_BACKEND_HEADER
#include QV_BACKEND_HEADER
#else
#include "backends/tiera.hpp"
#endif

#include "core/cpu_features.hpp"

namespace tier_backend {

// The kernels use only AVX-512F/BW/VL instructions on any vector tier, so
// they are tested wherever those exist, AVX10.1/256 reported or not.
inline bool can_run() {
    using namespace quorvan;
    const uint64_t need = BackendTraits::required_features & ~kFeatureAvx10_1_256;
    return (processor_feature_word() & need) == need;
}

}  // namespace tier_backend

#define SKIP_WITHOUT_TIER_PROCESSOR() \
    if (!tier_backend::can_run())      \
    GTEST_SKIP() << quorvan::BackendTraits::unavailable_message
