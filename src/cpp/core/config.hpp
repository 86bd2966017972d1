// Namespace of the tier being compiled.  Every module compiles the shared
// sources once, inside its own inline namespace, so two tiers loaded into one
// process never register the same C++ type with the binding layer.
#pragma once

#ifndef QV_TIER_NS
#define QV_TIER_NS backend_host
#endif

#define QV_NAMESPACE_BEGIN namespace quorvan { inline namespace QV_TIER_NS {
#define QV_NAMESPACE_END } }

QV_NAMESPACE_BEGIN

// The portable tier (no vector instructions) takes its own roads in a few
// places of the shared code; every other tier takes the vector ones.
#ifdef QV_PORTABLE_TIER
inline constexpr bool kPortableTier = true;
#else
inline constexpr bool kPortableTier = false;
#endif

// Tiers without the batch route (CMake flag PER_TARGET_SCORES, and the
// portable tier) score every target of the many-target alignment functions
// as a pair of its own, with its own channel and kernel width.
#if defined(QV_PORTABLE_TIER) || defined(QV_PER_TARGET_SCORES)
inline constexpr bool kBatchRoute = false;
#else
inline constexpr bool kBatchRoute = true;
#endif

// Tiers without the batch route still score the per-target road of bytes
// inputs with the batch drivers where every pair's own intake would pass
// (same scores, same errors); the portable tier keeps its per-pair kernels.
#if defined(QV_PER_TARGET_SCORES) && !defined(QV_PORTABLE_TIER)
inline constexpr bool kPairsAsBatch = true;
#else
inline constexpr bool kPairsAsBatch = false;
#endif

// Tiers built with the general striped kernels only (CMake flag
// GENERAL_KERNELS, and the portable tier) have no kernels unrolled for
// 1,024-symbol queries; the general kernel gives the same scores.
#if defined(QV_PORTABLE_TIER) || defined(QV_GENERAL_KERNELS)
inline constexpr bool kUnrolled1024 = false;
#else
inline constexpr bool kUnrolled1024 = true;
#endif

// Which traceback serves a family of alignment routes.  Each backend's
// `BackendTraits` names one per family; the drivers read them with
// `if constexpr`, so a tier instantiates only the kernels it routes to.
//
// Local tracebacks with a linear gap of at most 0 (a positive gap always
// takes the profile traceback).
enum class LocalLinearTraceback {
    masked,   // the masked bit-plane striped traceback
    profile,  // the full-matrix profile traceback, one cell at a time
};
// The affine path functions with both gap scores at most 0 (a positive gap
// always takes the full-matrix kernel, which is exact for every sign).
enum class AffinePathTraceback {
    striped,      // the striped affine traceback at the tier's lane count
    full_matrix,  // the full-matrix affine kernel with an operation sink
};
// The affine path-information functions.
enum class AffinePathInfoTraceback {
    score_band_full,  // exact score first, banded traceback, full-matrix fallback
    striped,          // the striped affine traceback of the path functions
    full_matrix,      // the full-matrix affine kernel with an operation sink
};

QV_NAMESPACE_END
