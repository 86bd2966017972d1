// Width drivers of the striped local affine-gap kernel for this build's
// vector operations.
#include "farrar/local_affine.hpp"

#include <stdexcept>
#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/affine_state.hpp"
#include "farrar/lane_width.hpp"
#include "farrar/local_affine_kernel.hpp"
#include "farrar/reusable_state.hpp"
#include "farrar/scalar_affine.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Both drivers call this first, so a positive open or extend score throws std::logic_error before
// any lane plan or state is built; zero passes, e.g. open 0 with extend 0.
void require_non_positive_gaps(int64_t gap_open, int64_t gap_extend) {
    if (gap_open > 0 || gap_extend > 0)
        throw std::logic_error("striped local affine kernel needs gap scores of at most 0");
}

// `checked`: lanes that may be too narrow (kLaneOverflow when they are).
template <class T>
struct AffinePairScore {
    // With `checked` the kernel also gets local_lane_ceiling<T>(match, mismatch) and may answer
    // kLaneOverflow; an unchecked run's result is final. At portable 64 bits the scalar recurrence
    // answers and `checked` has no effect.
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                       int64_t gap_open, int64_t gap_extend, bool checked) {
        // The portable build never stripes 64-bit scores.
        if constexpr (kPortableTier && std::is_same_v<T, int64_t>)
            return scalar_local_affine_score(pair.query.data(), pair.query.size(),
                                             pair.target.data(), pair.target.size(), match,
                                             mismatch, gap_open, gap_extend);
        // The lease holds the state for this call only; prepare_farrar_affine_into fills it before
        // either kernel run, since the kernel reads its profile, segments and column offsets from
        // it.
        StateLease<FarrarAffineState<T>> lease;
        FarrarAffineState<T> &state = lease.get();
        prepare_farrar_affine_into<T, SimdOps>(state, pair, match, mismatch, gap_open, gap_extend);
        if (checked)
            return farrar_local_affine_kernel<T, SimdOps, true>(
                state, state.column_offsets.data(), state.column_offsets.size(),
                local_lane_ceiling<T>(match, mismatch));
        return farrar_local_affine_kernel<T, SimdOps>(state, state.column_offsets.data(),
                                                     state.column_offsets.size());
    }
};

// The batch state is built fresh per call rather than leased, and the batch road has no checked
// retry: it runs at batch.width alone.
template <class T>
struct AffineBatchScores {
    static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
        FarrarAffineBatchState<T> state = prepare_farrar_local_affine_batch<T, SimdOps>(
            batch, match, mismatch, gap_open, gap_extend);
        state.narrow_lanes = batch.width_floor == 0;
        return farrar_local_affine_batch_loop<T, SimdOps>(state);
    }
};

}  // namespace

// Lane escalation: each width from plan.first, doubling, while below plan.trusted, gets one
// checked run, and the first run that does not overflow wins; otherwise plan.trusted runs
// unchecked. With first 8 and trusted 32: 8 overflows, 16 overflows, then 32 gives the score. If
// first is at or above trusted, only the trusted run happens.
int64_t farrar_local_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend) {
    require_non_positive_gaps(gap_open, gap_extend);
#ifdef QV_PORTABLE_TIER
    // The portable tier reports a bad width with its packed-word message; other builds use the
    // text the header names.
    constexpr const char *message = kPackedLocalAffineWidthError;
#else
    constexpr const char *message = "unsupported affine Farrar score width";
#endif
    const LanePlan plan = local_lane_plan(pair.width, pair.width_floor, pair.query.size(),
                                          pair.target.size(), match, mismatch, gap_open,
                                          gap_extend);
    for (uint32_t width = plan.first; width < plan.trusted; width *= 2) {
        const int64_t score = by_score_width<AffinePairScore>(width, message, pair, match,
                                                              mismatch, gap_open, gap_extend, true);
        // Only a checked run returns kLaneOverflow, so any other value is already the exact score
        // at this width.
        if (score != kLaneOverflow)
            return score;
    }
    return by_score_width<AffinePairScore>(plan.trusted, message, pair, match, mismatch,
                                           gap_open, gap_extend, false);
}

std::vector<int64_t> farrar_local_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend) {
    require_non_positive_gaps(gap_open, gap_extend);
    // batch.width picks the score type directly; an unsupported width raises with this batch
    // message.
    return by_score_width<AffineBatchScores>(batch.width,
                                             "unsupported batch affine Farrar score width", batch,
                                             match, mismatch, gap_open, gap_extend);
}

QV_NAMESPACE_END
