// Width driver of the striped global affine-gap kernels for this build's
// vector operations.
#include "farrar/global_affine.hpp"

#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/affine_state.hpp"
#include "farrar/global_affine_kernel.hpp"
#include "farrar/global_affine_state.hpp"
#include "farrar/reusable_state.hpp"
#include "farrar/scalar_affine.hpp"
#include "farrar/lane_width.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// The one-pair state has no cached boundary column; every run's reset
// computes it.
// `closed`: the closed-form carry, for widths chosen with its headroom.
template <class T>
struct GlobalAffinePairScore {
    // For the portable build with int64_t lanes, the scalar global affine scorer is called instead
    // of the striped kernel. Every other width builds a striped affine state and runs the kernel.
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                       int64_t gap_open, int64_t gap_extend, bool closed) {
        // The portable build never stripes 64-bit scores.
        if constexpr (kPortableTier && std::is_same_v<T, int64_t>)
            return scalar_global_affine_score(pair.query.data(), pair.query.size(),
                                              pair.target.data(), pair.target.size(), match,
                                              mismatch, gap_open, gap_extend);
        // The state is leased for reuse, and prepare_farrar_affine_into rebuilds it for this pair
        // each time, so nothing from an earlier pair carries over.
        StateLease<FarrarAffineState<T>> lease;
        FarrarAffineState<T> &state = lease.get();
        prepare_farrar_affine_into<T, SimdOps>(state, pair, match, mismatch, gap_open, gap_extend);
        // The boolean template argument turns on the kernel's closed-form carry. It is set only
        // when the caller found that the carry's headroom fits the chosen width.
        if (closed)
            return farrar_global_affine_kernel<T, SimdOps, true>(state);
        return farrar_global_affine_kernel<T, SimdOps>(state);
    }
};

template <class T>
struct GlobalAffineBatchScores {
    static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                    int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
        FarrarAffineBatchState<T> state = prepare_farrar_global_affine_batch<T, SimdOps>(
            batch, match, mismatch, gap_open, gap_extend);
        // narrow_lanes is on only when the batch carries no width floor.
        state.narrow_lanes = batch.width_floor == 0;
        return farrar_global_affine_batch_loop<T, SimdOps>(state);
    }
};

}  // namespace

int64_t farrar_global_affine_score_by_width(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend) {
#ifdef QV_PORTABLE_TIER
    constexpr const char *message = kPackedGlobalAffineWidthError;
#else
    constexpr const char *message = "unsupported global affine Farrar score width";
#endif
    // The lane width comes from global_trusted_width, which is given the pair's requested width,
    // its width floor, both lengths and all four scores; this width picks the instantiation of T
    // below.
    const uint32_t width =
        global_trusted_width(pair.width, pair.width_floor, pair.query.size(), pair.target.size(),
                             match, mismatch, gap_open, gap_extend);
    // The closed-form carry where its headroom costs no wider lanes and the
    // gaps only fall (gap scores of at most 0).
    const bool closed =
        pair.width_floor == 0 && gap_open <= 0 && gap_extend <= 0 &&
        global_trusted_width(pair.width, 0, pair.query.size(), pair.target.size(), match,
                             mismatch, gap_open, gap_extend, 2) == width;
    // by_score_width picks GlobalAffinePairScore<T> for the chosen width and forwards the pair,
    // scores and closed flag to its run. The message goes with widths it cannot serve.
    return by_score_width<GlobalAffinePairScore>(width, message, pair, match, mismatch, gap_open,
                                                 gap_extend, closed);
}

std::vector<int64_t> farrar_global_affine_batch_scores_by_width(const PreparedBatchInput &batch,
                                                                int64_t match, int64_t mismatch,
                                                                int64_t gap_open,
                                                                int64_t gap_extend) {
    // The batch path takes batch.width as it stands: it has no trusted-width recomputation and no
    // closed-form carry.
    return by_score_width<GlobalAffineBatchScores>(batch.width,
                                                   "unsupported batch affine Farrar score width",
                                                   batch, match, mismatch, gap_open, gap_extend);
}

int64_t farrar_global_affine_pair_score(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width) {
    PairLease lease;
    PreparedPair &pair = lease.get();
    // The leased pair is refilled from the two handles for these scores and this width, then
    // scored through the same width driver as a prepared pair.
    prepare_pair_into(pair, query, target, match, mismatch, gap_open, gap_extend, width, false);
    return farrar_global_affine_score_by_width(pair, match, mismatch, gap_open, gap_extend);
}

QV_NAMESPACE_END
