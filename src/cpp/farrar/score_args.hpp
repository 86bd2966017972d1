// Argument handling shared by the Python score functions of one pair.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// An explicit width must hold the code units of every str input: 8 bits per
// byte of the widest storage kind among them (the target is looked at
// first).  ValueError "width cannot be narrower than the automatically
// selected kernel width" below it; TypeError for an unknown storage kind.
void require_str_width_floor(nb::handle query, nb::handle target, uint32_t width);

struct LocalScoreArgs {
    uint32_t width;
    int64_t open;
    int64_t extend;
};

// The conversions in the documented order (width, then the gap objects),
// then the processor check; the inputs are read only after both.
LocalScoreArgs convert_local_args(int64_t gap_score, nb::handle gap_open_score,
                                  nb::handle gap_extend_score, nb::handle width);

QV_NAMESPACE_END
