// Included by every header whose templates run on the build's vector
// operations: they mark their functions QV_SIMD_TARGET, which the tier's
// backend header defines, so that header has to come first.
#pragma once

#ifndef QV_SIMD_TARGET
#error "include the build's backend header (which defines QV_SIMD_TARGET) first"
#endif
