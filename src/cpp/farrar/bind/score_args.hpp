// Argument handling shared by the Python score functions of one pair.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "module/arg_blocks.hpp"
#include "module/gap_roads.hpp"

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

// The striped road of a linear gap: the width floor of str inputs when a
// width is given, then by_width on the pair's channel ids in the thread's
// reusable pair.
template <int64_t (*by_width)(const PreparedPair &, int64_t, int64_t, int64_t)>
int64_t striped_linear_pair_score(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width) {
    if (width != 0)
        require_str_width_floor(query, target, width);
    PairLease lease;
    PreparedPair &pair = lease.get();
    prepare_pair_into(pair, query, target, match, mismatch, gap, gap, width, false);
    return by_width(pair, match, mismatch, gap);
}

// A score function of one pair: the conversions, then the road of the gap
// scheme (module/gap_roads.hpp).
template <auto linear, auto affine>
void def_pair_score(nb::module_ &m, const char *name) {
    def_row<Args::A>(
        m, name,
        [](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) -> int64_t {
            const LocalScoreArgs a =
                convert_local_args(gap_score, gap_open_score, gap_extend_score, width);
            return by_gap_scheme<linear, affine>(query, target, match_score, mismatch_score,
                                                 a.open, a.extend, a.width);
        });
}

QV_NAMESPACE_END
