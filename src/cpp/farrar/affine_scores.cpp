// Width drivers of the striped affine-gap kernels, local and global, for
// this build's vector operations.
#include "farrar/affine_scores.hpp"

#include <limits>
#include <stdexcept>
#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/byte_ladder.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/kernels/local_biased_kernel.hpp"
#include "farrar/kernels/reusable_state.hpp"
#include "farrar/kernels/scalar_affine.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Both local entry points call this first, so a positive open or extend score throws
// std::logic_error before any plan, state or kernel is touched.
void require_non_positive_gaps(int64_t gap_open, int64_t gap_extend) {
    if (gap_open > 0 || gap_extend > 0)
        throw std::logic_error("striped local affine kernel needs gap scores of at most 0");
}

// The kernel of one width for one pair; `variant` is the kernel's own
// switch: local, a checked run (kLaneOverflow when the lanes turn out too
// narrow); global, the closed-form carry (for widths chosen with its
// headroom).  The one-pair state has no cached boundary column; every global
// run's reset computes it.
template <bool local>
struct AffinePairScore {
    template <class T>
    struct At {
        // Called by the width dispatchers with T set to the chosen lane type; it returns the
        // pair's score, or kLaneOverflow from the checked local run.
        static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                           int64_t gap_open, int64_t gap_extend, bool variant) {
            // The portable build never stripes 64-bit scores.
            if constexpr (kPortableTier && std::is_same_v<T, int64_t>) {
                if constexpr (local)
                    return scalar_local_affine_score(pair, match, mismatch, gap_open, gap_extend);
                else
                    return scalar_global_affine_score(pair, match, mismatch, gap_open,
                                                      gap_extend);
            }
            // prepare_farrar_affine_into fills the leased state before either kernel runs, and the
            // kernels read the pair only through that state.
            StateLease<FarrarAffineState<T>> lease;
            FarrarAffineState<T> &state = lease.get();
            prepare_farrar_affine_into<T, SimdOps>(state, pair, match, mismatch, gap_open,
                                                   gap_extend);
            if constexpr (local) {
                // The checked local run takes local_lane_ceiling<T>(match, mismatch) as its extra
                // argument, which the unchecked call leaves out.
                if (variant)
                    return farrar_local_affine_kernel<T, SimdOps, true>(
                        state, state.column_offsets.data(), state.column_offsets.size(),
                        local_lane_ceiling<T>(match, mismatch));
                return farrar_local_affine_kernel<T, SimdOps>(state, state.column_offsets.data(),
                                                             state.column_offsets.size());
            } else {
                // variant selects the closed-form carry kernel; without it the plain global kernel
                // runs.
                if (variant)
                    return farrar_global_affine_kernel<T, SimdOps, true>(state);
                return farrar_global_affine_kernel<T, SimdOps>(state);
            }
        }
    };
};

// One score per target, the batch's lanes narrowed only for an automatic
// width.
template <bool local>
struct AffineBatchScores {
    template <class T>
    struct At {
        static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
            // The condition is an ordinary ternary, so both prepare functions are instantiated for
            // every T, even though only one of them runs.
            FarrarAffineBatchState<T> state =
                local ? prepare_farrar_local_affine_batch<T, SimdOps>(batch, match, mismatch,
                                                                     gap_open, gap_extend)
                      : prepare_farrar_global_affine_batch<T, SimdOps>(batch, match, mismatch,
                                                                      gap_open, gap_extend);
            // A width_floor of 0 marks an automatic width; only then may the batch loop narrow its
            // lanes, so an explicit width keeps the lanes the caller asked for.
            state.narrow_lanes = batch.width_floor == 0;
            if constexpr (local)
                return farrar_local_affine_batch_loop<T, SimdOps>(state);
            else
                return farrar_global_affine_batch_loop<T, SimdOps>(state);
        }
    };
};

#ifndef QV_PORTABLE_TIER
// The byte ladder of an automatic plan; kLaneOverflow where the plan goes on
// at 32 bits.
int64_t byte_lanes_affine_pair_score(const PreparedPair &pair, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     const LanePlan &plan) {
    // The ladder gets one state for each lane kind it may use: signed bytes, biased unsigned bytes
    // and 16-bit lanes. All three are leased whether or not a step reaches them.
    StateLease<FarrarAffineState<int8_t>> narrow;
    StateLease<BiasedByteState> bytes;
    StateLease<FarrarAffineState<int16_t>> wide;
    const ByteLadderEnd end = run_byte_ladder<SimdOps, UnsignedByteOps>(
        AffineLadder{match, mismatch, gap_open, gap_extend}, pair, plan, narrow.get(),
        bytes.get(), wide.get());
    // A ladder that ends by asking for wider lanes becomes kLaneOverflow, so the caller can go on
    // at 32 bits.
    return end.step == ByteStep::wider ? kLaneOverflow : end.score;
}
#endif

}  // namespace

int64_t farrar_local_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend) {
    require_non_positive_gaps(gap_open, gap_extend);
#ifdef QV_PORTABLE_TIER
    // The portable tier reports an unsupported width with the packed-kernel message; the other
    // tiers use their own text.
    constexpr const char *message = kPackedLocalAffineWidthError;
#else
    constexpr const char *message = "unsupported affine Farrar score width";
#endif
    // The plan combines the requested width, its floor, both sequence lengths and the scores.
    // plan.first is the lane width to start from, and plan.trusted is passed on unchanged to the
    // width loop.
    const LanePlan plan = local_lane_plan(pair.width, pair.width_floor, pair.query.size(),
                                          pair.target.size(), match, mismatch, gap_open,
                                          gap_extend);
    uint32_t first = plan.first;
#ifndef QV_PORTABLE_TIER
    // When the byte ladder applies and then overflows, first becomes 32, so the striped loop skips
    // the 8- and 16-bit widths the ladder has already tried.
    if (biased_lanes_apply(plan, pair.width_floor, match, mismatch)) {
        const int64_t score = byte_lanes_affine_pair_score(pair, match, mismatch, gap_open,
                                                           gap_extend, plan);
        if (score != kLaneOverflow)
            return score;
        first = 32;
    }
#endif
    // score_on_local_lanes receives first and plan.trusted along with the local pair runner;
    // message is its error text for an unsupported width.
    return score_on_local_lanes<AffinePairScore<true>::At>(first, plan.trusted, message, pair,
                                                           match, mismatch, gap_open, gap_extend);
}

int64_t farrar_global_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend) {
#ifdef QV_PORTABLE_TIER
    constexpr const char *message = kPackedGlobalAffineWidthError;
#else
    constexpr const char *message = "unsupported global affine Farrar score width";
#endif
    // The trusted width, and the closed-form carry where its headroom costs
    // no wider lanes and the gaps only fall (gap scores of at most 0).
    const GlobalLanes lanes = global_lanes(pair, match, mismatch, gap_open, gap_extend);
    // by_score_width maps lanes.width to a lane type and passes lanes.closed through as the run's
    // variant, which selects the closed-form carry.
    return by_score_width<AffinePairScore<false>::At>(lanes.width, message, pair, match,
                                                      mismatch, gap_open, gap_extend,
                                                      lanes.closed);
}

std::vector<int64_t> farrar_local_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                               int64_t match, int64_t mismatch,
                                                               int64_t gap_open,
                                                               int64_t gap_extend) {
    require_non_positive_gaps(gap_open, gap_extend);
    // The local batch checks its gaps like the pair route; its width comes from batch.width, and
    // this road has no byte ladder.
    return by_score_width<AffineBatchScores<true>::At>(
        batch.width, "unsupported batch affine Farrar score width", batch, match, mismatch,
        gap_open, gap_extend);
}

std::vector<int64_t> farrar_global_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                                int64_t match, int64_t mismatch,
                                                                int64_t gap_open,
                                                                int64_t gap_extend) {
    // Unlike the local batch, no gap check comes before the global batch.
    return by_score_width<AffineBatchScores<false>::At>(
        batch.width, "unsupported batch affine Farrar score width", batch, match, mismatch,
        gap_open, gap_extend);
}

int64_t farrar_global_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width) {
    PairLease lease;
    PreparedPair &pair = lease.get();
    // prepare_pair_into fills the leased pair from the two handles, the scores and the requested
    // width before the width driver reads it.
    prepare_pair_into(pair, query, target, match, mismatch, gap_open, gap_extend, width, false);
    return farrar_global_affine_score_by_width(pair, match, mismatch, gap_open, gap_extend);
}

QV_NAMESPACE_END
