// The build's multi-target metric kernels: declared here for the binding
// code, defined by the tier's entry file with its vector operations.  Every
// caller runs the processor check first.  The kernels touch no Python
// object, so callers may run them without the interpreter lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// The one-to-many edit distances run their multi-target kernel without the
// interpreter lock above this many query-byte x target steps: the same work
// per vector step on every tier, so the threshold grows with the lanes.
inline constexpr uint64_t kReleaseLockStepsPerLane = 3000;
extern const uint64_t kReleaseLockSteps;

// out[i] = Jaro similarity of (query, target i) for i < n; lq and every
// length at most 256, `longest` at least every length (metrics/jaro_multi.hpp).
void jaro_multi(const uint8_t *query, size_t lq, const uint8_t *const *data,
                const uint64_t *lengths, size_t n, size_t longest, double *out);

namespace levenshtein_simd {

// Query of 1 to 256 bytes; cutoffs may be null.
void levenshtein_multi(const uint8_t *query, uint64_t query_length,
                       const uint8_t *const *target_data, const uint64_t *target_lengths,
                       uint64_t count, const int64_t *cutoffs, int64_t *out);

// Query of 1 to 64 bytes; cutoffs may be null.
void osa_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
               const uint64_t *target_lengths, uint64_t count, const int64_t *cutoffs,
               int64_t *out);

// Query of 1 to 64 bytes.
void indel_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
                 const uint64_t *target_lengths, uint64_t count, int64_t *out);

}  // namespace levenshtein_simd

QV_NAMESPACE_END
