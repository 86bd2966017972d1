// Width drivers of the striped local linear-gap kernel for this build's
// vector operations.
#include "farrar/local_linear.hpp"

#include <stdexcept>
#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/lane_width.hpp"
#include "farrar/linear_state.hpp"
#include "farrar/local_linear_kernel.hpp"
#include "farrar/reusable_state.hpp"
#include "farrar/scalar_linear.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// A positive gap throws std::logic_error before any lane planning; a gap of 0 is allowed.
void require_non_positive_gap(int64_t gap) {
    if (gap > 0)
        throw std::logic_error("striped local linear kernel needs a gap score of at most 0");
}

// `checked`: lanes that may be too narrow (kLaneOverflow when they are).
template <class T>
struct LinearPairScore {
    // As in the affine form, a checked run gets local_lane_ceiling and may return kLaneOverflow.
    // At portable 64 bits neither the lease nor `checked` is used: the closed form answers when
    // known, else the scalar recurrence runs on the channel ids.
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap,
                       bool checked) {
        // The portable build never stripes 64-bit scores: the closed form,
        // then the scalar recurrence on the channel ids.
        if constexpr (kPortableTier && std::is_same_v<T, int64_t>) {
            const KnownScore known =
                closed_form_local_score(pair.query.data(), pair.query.size(), pair.target.data(),
                                        pair.target.size(), match, mismatch, gap);
            if (known.known)
                return known.score;
            return scalar_local_linear_score<T>(pair.query.data(), pair.query.size(),
                                                pair.target.data(), pair.target.size(), match,
                                                mismatch, gap);
        }
        // The leased state is refilled by prepare_farrar_local_linear_into before every kernel
        // run.
        StateLease<FarrarLinearState<T>> lease;
        FarrarLinearState<T> &state = lease.get();
        prepare_farrar_local_linear_into<T, SimdOps>(state, pair, match, mismatch, gap);
        if (checked)
            return farrar_local_linear_kernel<T, SimdOps, true>(
                state, local_lane_ceiling<T>(match, mismatch));
        return farrar_local_linear_kernel<T, SimdOps>(state);
    }
};

template <class T>
struct LinearBatchScores {
    // A fresh batch state is built per call, and batches get no lane escalation.
    static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                    int64_t mismatch, int64_t gap) {
        FarrarLinearBatchState<T> state =
            prepare_farrar_local_linear_batch<T, SimdOps>(batch, match, mismatch, gap);
        state.narrow_lanes = batch.width_floor == 0;
        return farrar_local_linear_batch_loop<T, SimdOps>(state);
    }
};

}  // namespace

// Same escalation as the affine driver: checked runs at plan.first, then doubled widths below
// plan.trusted, returning the first that fits, then one unchecked run at plan.trusted.
int64_t farrar_local_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap) {
    require_non_positive_gap(gap);
    constexpr const char *message = "unsupported Farrar score width";
    // The single gap is given as both open and extend, so the linear road shares local_lane_plan
    // with the affine one.
    const LanePlan plan = local_lane_plan(pair.width, pair.width_floor, pair.query.size(),
                                          pair.target.size(), match, mismatch, gap, gap);
    for (uint32_t width = plan.first; width < plan.trusted; width *= 2) {
        const int64_t score =
            by_score_width<LinearPairScore>(width, message, pair, match, mismatch, gap, true);
        // Only checked kernels return kLaneOverflow, so any other value is exact.
        if (score != kLaneOverflow)
            return score;
    }
    return by_score_width<LinearPairScore>(plan.trusted, message, pair, match, mismatch, gap,
                                           false);
}

std::vector<int64_t> farrar_local_linear_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap) {
    require_non_positive_gap(gap);
    // batch.width picks T directly; an unsupported width raises with this batch message.
    return by_score_width<LinearBatchScores>(batch.width, "unsupported batch Farrar score width",
                                             batch, match, mismatch, gap);
}

QV_NAMESPACE_END
