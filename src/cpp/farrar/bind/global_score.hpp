// The linear-gap road of the global score of one pair, shared by the
// one-pair function and the per-target loop of the many-target function.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Striped for gap <= 0 (with the width floor of str inputs when a width is
// given), the closed forms and then the exact anti-diagonal kernel over
// tokens of any width for gap > 0.  Call it after the processor check.
int64_t global_linear_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                            int64_t gap, uint32_t width);

QV_NAMESPACE_END
