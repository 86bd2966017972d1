// Tier a: 512-bit AVX-512F/BW/VL vector operations and processor check.
#pragma once

#include <cstdint>

#include "core/cpu_features.hpp"

QV_NAMESPACE_BEGIN

struct BackendTraits {
    static constexpr uint32_t required_features =
        kFeatureAvx512F | kFeatureAvx512VL | kFeatureAvx512BW;
    static constexpr const char *unavailable_message =
        "x86 AVX-512BWVL backend is not available on this machine";
};

QV_NAMESPACE_END
