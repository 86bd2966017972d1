// Width drivers of the striped linear-gap kernels, local and global, for
// this build's vector operations.
#include "farrar/linear_scores.hpp"

#include <limits>
#include <stdexcept>
#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/byte_ladder.hpp"
#include "farrar/kernels/global_linear_kernel.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/local_biased_kernel.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"
#include "farrar/kernels/reusable_state.hpp"
#include "farrar/kernels/scalar_linear.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Refuses only a positive gap; zero and negative gaps pass. Both local drivers call it first, so a
// positive gap throws even where a closed form would have known the score.
void require_non_positive_gap(int64_t gap) {
    if (gap > 0)
        throw std::logic_error("striped local linear kernel needs a gap score of at most 0");
}

// The kernel of one width for one pair.  `checked` (local only): lanes that
// may be too narrow (kLaneOverflow when they are).
template <bool local>
struct LinearPairScore {
    template <class T>
    struct At {
        // Local 64-bit lanes on the portable tier return without leasing any state. Every other
        // case leases one state, rebuilds it for this pair and runs the kernel of that width.
        static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                           int64_t gap, bool checked) {
            // The portable build never stripes 64-bit local scores: the
            // closed form, then the scalar recurrence on the channel ids.
            if constexpr (local && kPortableTier && std::is_same_v<T, int64_t>)
                return closed_form_or_scalar_local_linear<T>(pair, match, mismatch, gap);
            StateLease<FarrarLinearState<T>> lease;
            // The _into builders start with clear_pair_state, so nothing a leased state held from
            // an earlier run reaches this kernel.
            FarrarLinearState<T> &state = lease.get();
            if constexpr (local) {
                prepare_farrar_local_linear_into<T, SimdOps>(state, pair, match, mismatch, gap);
                // Checked runs get the lane ceiling for this match and mismatch, and answer
                // kLaneOverflow when T proves too narrow; unchecked runs do no such test.
                if (checked)
                    return farrar_local_linear_kernel<T, SimdOps, true>(
                        state, local_lane_ceiling<T>(match, mismatch));
                return farrar_local_linear_kernel<T, SimdOps>(state);
            } else {
                // The global builder clears the E column, which the global kernel never reads.
                prepare_farrar_global_linear_into<T, SimdOps>(state, pair, match, mismatch, gap);
                return farrar_global_linear_kernel<T, SimdOps>(state);
            }
        }
    };
};

// One score per target, the batch's lanes narrowed only for an automatic
// width.
template <bool local>
struct LinearBatchScores {
    template <class T>
    struct At {
        static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                        int64_t mismatch, int64_t gap) {
            // Both builders record every target's length and closed-form answer. They build the
            // shared profile only for a non-empty query with at least one target.
            FarrarLinearBatchState<T> state =
                local ? prepare_farrar_local_linear_batch<T, SimdOps>(batch, match, mismatch, gap)
                      : prepare_farrar_global_linear_batch<T, SimdOps>(batch, match, mismatch,
                                                                       gap);
            // A width_floor of 0 marks an automatic width; only then may the loop's
            // one-target-per-lane road use lanes narrower than T.
            state.narrow_lanes = batch.width_floor == 0;
            if constexpr (local)
                return farrar_local_linear_batch_loop<T, SimdOps>(state);
            else
                return farrar_global_linear_batch_loop<T, SimdOps>(state);
        }
    };
};

#ifndef QV_PORTABLE_TIER
// The byte ladder of an automatic plan; kLaneOverflow where the plan goes on
// at 32 bits.
int64_t byte_lanes_linear_pair_score(const PreparedPair &pair, int64_t match,
                                     int64_t mismatch, int64_t gap, const LanePlan &plan) {
    StateLease<FarrarLinearState<int8_t>> narrow;
    StateLease<BiasedByteState> bytes;
    StateLease<FarrarLinearState<int16_t>> wide;
    // The ladder gets one leased state per lane type it may use: 8-bit, biased unsigned bytes and
    // 16-bit.
    const ByteLadderEnd end = run_byte_ladder<SimdOps, UnsignedByteOps>(
        LinearLadder{match, mismatch, gap}, pair, plan, narrow.get(), bytes.get(), wide.get());
    return end.step == ByteStep::wider ? kLaneOverflow : end.score;
}
#endif

}  // namespace

int64_t farrar_local_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap) {
    require_non_positive_gap(gap);
    constexpr const char *message = "unsupported Farrar score width";
    // The gap goes in as both the open and the extend score, the way the linear column pass treats
    // it.
    const LanePlan plan = local_lane_plan(pair.width, pair.width_floor, pair.query.size(),
                                          pair.target.size(), match, mismatch, gap, gap);
    uint32_t first = plan.first;
#ifndef QV_PORTABLE_TIER
    // When biased byte lanes apply, the ladder's score is final unless it reports kLaneOverflow.
    // Then the search resumes at 32 bits, the width the plan goes on at.
    if (biased_lanes_apply(plan, pair.width_floor, match, mismatch)) {
        const int64_t score = byte_lanes_linear_pair_score(pair, match, mismatch, gap, plan);
        if (score != kLaneOverflow)
            return score;
        first = 32;
    }
#endif
    return score_on_local_lanes<LinearPairScore<true>::At>(first, plan.trusted, message, pair,
                                                           match, mismatch, gap);
}

int64_t farrar_global_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap) {
    // One width is chosen from the requested width, the floor, both lengths and the scores. The
    // global kernel then runs with checked false, so there is no overflow retry.
    const uint32_t width = global_trusted_width(pair.width, pair.width_floor, pair.query.size(),
                                                pair.target.size(), match, mismatch, gap, gap);
    return by_score_width<LinearPairScore<false>::At>(
        width, "unsupported global Farrar score width", pair, match, mismatch, gap, false);
}

std::vector<int64_t> farrar_local_linear_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap) {
    require_non_positive_gap(gap);
    // Batches dispatch straight on batch.width, with no plan or byte ladder; narrowing for an
    // automatic width is left to the batch loop.
    return by_score_width<LinearBatchScores<true>::At>(
        batch.width, "unsupported batch Farrar score width", batch, match, mismatch, gap);
}

std::vector<int64_t> farrar_global_linear_batch_scores_by_width(const PreparedBatchInput &batch,
                                                                int64_t match, int64_t mismatch,
                                                                int64_t gap) {
    // No gap check here: the global recurrence takes a gap of any sign.
    return by_score_width<LinearBatchScores<false>::At>(
        batch.width, "unsupported batch Farrar score width", batch, match, mismatch, gap);
}

QV_NAMESPACE_END
