// This build's instances of the multi-target byte kernels (see
// metrics/multi_kernels.hpp), defined by the tier's entry file.  Reachable
// only after the processor check; they touch no Python object, so callers
// may run them without the interpreter lock.
#pragma once

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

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
