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

QV_NAMESPACE_END
