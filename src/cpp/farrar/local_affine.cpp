// Width drivers and Python-input roads of the local affine score for this
// build's vector operations.
#include "farrar/local_affine.hpp"

#include <stdexcept>

#include QV_BACKEND_HEADER
#include "farrar/affine_state.hpp"
#include "farrar/local_affine_kernel.hpp"
#include "farrar/local_exact.hpp"
#include "farrar/score_width.hpp"

QV_NAMESPACE_BEGIN

namespace {

bool has_positive_gap(int64_t gap_open, int64_t gap_extend) {
    return gap_open > 0 || gap_extend > 0;
}

void require_non_positive_gaps(int64_t gap_open, int64_t gap_extend) {
    if (has_positive_gap(gap_open, gap_extend))
        throw std::logic_error("striped local affine kernel needs gap scores of at most 0");
}

}  // namespace

int64_t farrar_local_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend) {
    require_non_positive_gaps(gap_open, gap_extend);
    return visit_score_width(pair.width, "unsupported affine Farrar score width", [&](auto zero) {
        using T = decltype(zero);
        FarrarAffineState<T> state =
            prepare_farrar_affine<T, SimdOps>(pair, match, mismatch, gap_open, gap_extend);
        return farrar_local_affine_kernel<T, SimdOps>(state, state.column_offsets.data(),
                                                     state.column_offsets.size());
    });
}

std::vector<int64_t> farrar_local_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend) {
    require_non_positive_gaps(gap_open, gap_extend);
    return visit_score_width(
        batch.width, "unsupported batch affine Farrar score width", [&](auto zero) {
            using T = decltype(zero);
            FarrarAffineBatchState<T> state = prepare_farrar_local_affine_batch<T, SimdOps>(
                batch, match, mismatch, gap_open, gap_extend);
            return farrar_local_affine_batch_loop<T, SimdOps>(state);
        });
}

int64_t local_affine_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                           int64_t gap_open, int64_t gap_extend, uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    if (has_positive_gap(gap_open, gap_extend))
        return gotoh_local_score_prepared(pair, match, mismatch, gap_open, gap_extend);
    return farrar_local_affine_score_by_width(pair, match, mismatch, gap_open, gap_extend);
}

int64_t farrar_local_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                       uint32_t width) {
    return local_affine_score(query, target, match, mismatch, gap_open, gap_extend, width);
}

QV_NAMESPACE_END
