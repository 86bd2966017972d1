// Width driver of the striped global linear-gap kernel for this build's
// vector operations.
#include "farrar/global_linear.hpp"

#include QV_BACKEND_HEADER
#include "farrar/global_linear_kernel.hpp"
#include "farrar/linear_state.hpp"
#include "farrar/lane_width.hpp"
#include "farrar/reusable_state.hpp"
#include "farrar/width_table.hpp"

// Picks the score type from a width and runs the striped global linear-gap kernel for one pair or
// for a batch. The pair road works out its own width, leases a reusable state, rebuilds it in
// place and hands it to the kernel. The batch road builds a fresh batch state and runs the batch
// loop. by_score_width turns the width into the matching template instance and raises with the
// given message for any other width.
QV_NAMESPACE_BEGIN

namespace {

template <class T>
struct GlobalLinearPairScore {
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap) {
        // The state is rebuilt in place on leased storage, so its buffers are reused across calls.
        // The reference must not be kept past the lease.
        StateLease<FarrarLinearState<T>> lease;
        FarrarLinearState<T> &state = lease.get();
        prepare_farrar_global_linear_into<T, SimdOps>(state, pair, match, mismatch, gap);
        return farrar_global_linear_kernel<T, SimdOps>(state);
    }
};

template <class T>
struct GlobalLinearBatchScores {
    static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                    int64_t mismatch, int64_t gap) {
        FarrarLinearBatchState<T> state =
            prepare_farrar_global_linear_batch<T, SimdOps>(batch, match, mismatch, gap, 0, 64, 0);
        // Lanes narrower than T are allowed only when width_floor is 0, that is, when the batch
        // width was chosen automatically.
        state.narrow_lanes = batch.width_floor == 0;
        return farrar_global_linear_batch_loop<T, SimdOps>(state);
    }
};

}  // namespace

int64_t farrar_global_linear_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap) {
    // The gap score is passed twice, once in each gap slot of the width check.
    const uint32_t width = global_trusted_width(pair.width, pair.width_floor, pair.query.size(),
                                                pair.target.size(), match, mismatch, gap, gap);
    return by_score_width<GlobalLinearPairScore>(width, "unsupported global Farrar score width",
                                                 pair, match, mismatch, gap);
}

std::vector<int64_t> farrar_global_linear_batch_scores_by_width(const PreparedBatchInput &batch,
                                                                int64_t match, int64_t mismatch,
                                                                int64_t gap) {
    // Unlike the pair road, the batch takes batch.width as given, with no width check of its own.
    return by_score_width<GlobalLinearBatchScores>(
        batch.width, "unsupported batch Farrar score width", batch, match, mismatch, gap);
}

QV_NAMESPACE_END
