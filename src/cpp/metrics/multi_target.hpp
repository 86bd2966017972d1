// The build's multi-target metric kernels: declared here for the binding
// code, defined by the tier's entry file with its vector operations.  Every
// caller runs the processor check first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// out[i] = Jaro similarity of (query, target i) for i < n; lq and every
// length at most 256, `longest` at least every length (metrics/jaro_multi.hpp).
void jaro_multi(const uint8_t *query, size_t lq, const uint8_t *const *data,
                const uint64_t *lengths, size_t n, size_t longest, double *out);

QV_NAMESPACE_END
