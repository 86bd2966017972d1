// Python functions of the local (Smith-Waterman) score of one pair.
#include <Python.h>

#include <algorithm>
#include <tuple>

#include "farrar/affine_scores.hpp"
#include "farrar/linear_scores.hpp"
#include "farrar/local_exact.hpp"
#include "farrar/bind/local_score.hpp"
#include "farrar/bind/score_args.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

void require_str_width_floor(nb::handle query, nb::handle target, uint32_t width) {
    uint32_t floor = 0;
    for (PyObject *o : {target.ptr(), query.ptr()}) {
        if (!PyUnicode_Check(o))
            continue;
        const int kind = PyUnicode_KIND(o);
        if (kind != PyUnicode_1BYTE_KIND && kind != PyUnicode_2BYTE_KIND &&
            kind != PyUnicode_4BYTE_KIND)
            raise_type_error("unsupported Python Unicode storage kind");
        floor = std::max(floor, uint32_t(8 * kind));
    }
    if (width < floor)
        raise_value_error("width cannot be narrower than the automatically selected kernel width");
}

LocalScoreArgs convert_local_args(int64_t gap_score, nb::handle gap_open_score,
                                  nb::handle gap_extend_score, nb::handle width) {
    LocalScoreArgs args{};
    args.width = width_from_object(width);
    std::tie(args.open, args.extend) = resolve_gap_scores(gap_score, gap_open_score,
                                                          gap_extend_score);
    backend_available();
    return args;
}

int64_t local_linear_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                           int64_t gap, uint32_t width) {
    // A positive gap is scored exactly over tokens of the kernel width, so
    // any number of distinct symbols is fine and no width floor applies.
    // The portable tier scores every linear gap that way: its scalar kernel
    // needs no symbol channel.
    if (gap > 0 || kPortableTier)
        return scalar_local_score_by_width(query, target, match, mismatch, gap, width);
    return striped_linear_pair_score<farrar_local_linear_score_by_width>(query, target, match,
                                                                         mismatch, gap, width);
}

int64_t farrar_local_linear_pair_score(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap, uint32_t width) {
    PairLease lease;
    PreparedPair &pair = lease.get();
    prepare_pair_into(pair, query, target, match, mismatch, gap, gap, width, false);
    // The striped recurrence is exact for gaps of at most 0 only (its
    // padding lanes hold min(mismatch, 0), so any mismatch sign is exact); a
    // positive gap runs the exact anti-diagonal kernel on the same channel.
    if (gap > 0)
        return diagonal_local_score_prepared(pair, match, mismatch, gap);
    return farrar_local_linear_score_by_width(pair, match, mismatch, gap);
}

// Both affine roads take the striped kernel when no gap score is positive
// (exact there for every substitution score) and Gotoh's scalar recurrence
// otherwise, on the same channel ids, so they agree for every sign.
int64_t local_affine_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                           int64_t gap_open, int64_t gap_extend, uint32_t width) {
    PairLease lease;
    PreparedPair &pair = lease.get();
    prepare_pair_into(pair, query, target, match, mismatch, gap_open, gap_extend, width, false);
    if (gap_open > 0 || gap_extend > 0)
        return gotoh_local_score_prepared(pair, match, mismatch, gap_open, gap_extend);
    return farrar_local_affine_score_by_width(pair, match, mismatch, gap_open, gap_extend);
}

int64_t farrar_local_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                       uint32_t width) {
    return local_affine_score(query, target, match, mismatch, gap_open, gap_extend, width);
}

void bind_smith_waterman_score(nb::module_ &m) {
    def_pair_score<local_linear_score, local_affine_score>(m, "smith_waterman_score");
}

void bind_smith_waterman_farrar_score(nb::module_ &m) {
    def_pair_score<farrar_local_linear_pair_score, farrar_local_affine_pair_score>(
        m, "smith_waterman_farrar_score");
}

QV_NAMESPACE_END
