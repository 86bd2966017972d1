// Width drivers of the striped affine traceback for this build's vector
// operations, and the affine path routes built on them.  A build whose
// backend routes its affine paths to the full-matrix kernels instantiates
// no striped traceback: its width drivers only refuse.
#include "traceback/striped_affine_path.hpp"

#include <stdexcept>

#include QV_BACKEND_HEADER
#include "farrar/affine_state.hpp"
#include "farrar/width_table.hpp"
#include "intake/encode.hpp"
#include "traceback/striped_affine_kernel.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported affine striped traceback width";

constexpr bool kStripedRoute =
    BackendTraits::affine_path_traceback == AffinePathTraceback::striped;

[[noreturn]] void refuse_striped_route() {
    throw std::logic_error("this build has no striped affine traceback");
}

void require_non_positive_gaps(int64_t gap_open, int64_t gap_extend) {
    if (!striped_affine_path_route(gap_open, gap_extend))
        throw std::logic_error("striped affine traceback needs gap scores of at most 0");
}

template <class T>
struct LocalStriped {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend) {
        FarrarAffineState<T> state =
            prepare_farrar_affine<T, SimdOps>(pair, match, mismatch, gap_open, gap_extend);
        AlignmentPath out;
        striped_affine_local_traceback<T, SimdOps>(out, state, pair.query.data(),
                                                   pair.query.size(), pair.target.data(),
                                                   pair.target.size());
        return out;
    }
};

template <class T>
struct GlobalStriped {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend) {
        FarrarAffineState<T> state =
            prepare_farrar_affine<T, SimdOps>(pair, match, mismatch, gap_open, gap_extend);
        AlignmentPath out;
        striped_affine_global_traceback<T, SimdOps>(out, state, pair.query.data(),
                                                    pair.query.size(), pair.target.data(),
                                                    pair.target.size());
        return out;
    }
};

}  // namespace

AlignmentPath local_affine_striped_path_by_width(const PreparedPair &pair, int64_t match,
                                                 int64_t mismatch, int64_t gap_open,
                                                 int64_t gap_extend) {
    if constexpr (kStripedRoute) {
        require_non_positive_gaps(gap_open, gap_extend);
        return by_score_width<LocalStriped>(pair.width, kWidthMessage, pair, match, mismatch,
                                            gap_open, gap_extend);
    } else {
        refuse_striped_route();
    }
}

AlignmentPath global_affine_striped_path_by_width(const PreparedPair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap_open,
                                                  int64_t gap_extend) {
    if constexpr (kStripedRoute) {
        require_non_positive_gaps(gap_open, gap_extend);
        return by_score_width<GlobalStriped>(pair.width, kWidthMessage, pair, match, mismatch,
                                             gap_open, gap_extend);
    } else {
        refuse_striped_route();
    }
}

AlignmentResult local_affine_striped_path(nb::handle query, nb::handle target, int64_t match,
                                          int64_t mismatch, int64_t gap_open,
                                          int64_t gap_extend, uint32_t width) {
    const EncodedPair encoded =
        encode_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return alignment_result_by_width(
        encoded, local_affine_striped_path_by_width(pair, match, mismatch, gap_open, gap_extend));
}

AlignmentResult global_affine_striped_path(nb::handle query, nb::handle target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width) {
    const EncodedPair encoded =
        encode_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return alignment_result_by_width(
        encoded,
        global_affine_striped_path_by_width(pair, match, mismatch, gap_open, gap_extend));
}

QV_NAMESPACE_END
