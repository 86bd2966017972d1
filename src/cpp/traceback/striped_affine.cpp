// Width drivers of the striped affine traceback for this build's vector
// operations.  A build whose
// backend routes its affine paths to the full-matrix kernels instantiates
// no striped traceback: its width drivers only refuse.
#include "traceback/striped_affine_path.hpp"

#include <stdexcept>

#include QV_BACKEND_HEADER
#include "farrar/kernels/affine_state.hpp"
#include "farrar/width_table.hpp"
#include "traceback/striped_affine_kernel.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported affine striped traceback width";

// Decided at compile time: when false, the else branch below is the only one compiled, so no
// striped kernel is instantiated for this build.
constexpr bool kStripedRoute =
    BackendTraits::affine_path_traceback == AffinePathTraceback::striped;

[[noreturn]] void refuse_striped_route() {
    throw std::logic_error("this build has no striped affine traceback");
}

// Called before width dispatch, so a positive gap score fails with std::logic_error before any
// state or direction matrix is built.
void require_non_positive_gaps(int64_t gap_open, int64_t gap_extend) {
    if (!striped_affine_path_route(gap_open, gap_extend))
        throw std::logic_error("striped affine traceback needs gap scores of at most 0");
}

// Adapts the kernel to the form by_score_width takes: At<T> is the per-score-type body, with
// `local` fixed by the outer template.
template <bool local>
struct StripedPath {
    template <class T>
    struct At {
        static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                 int64_t gap_open, int64_t gap_extend) {
            // The state is built for this exact pair, as striped_affine_traceback requires; its
            // work columns are then overwritten by the fill.
            FarrarAffineState<T> state =
                prepare_farrar_affine<T, SimdOps>(pair, match, mismatch, gap_open, gap_extend);
            AlignmentPath out;
            // The kernel's template flag means global, so local = true passes false here.
            striped_affine_traceback<T, SimdOps, !local>(out, state, pair.query.data(),
                                                         pair.query.size(), pair.target.data(),
                                                         pair.target.size());
            return out;
        }
    };
};

}  // namespace

template <bool local>
AlignmentPath affine_striped_path_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend) {
    if constexpr (kStripedRoute) {
        require_non_positive_gaps(gap_open, gap_extend);
        return by_score_width<StripedPath<local>::template At>(pair.width, kWidthMessage, pair,
                                                               match, mismatch, gap_open,
                                                               gap_extend);
    } else {
        // refuse_striped_route is [[noreturn]], so this branch needs no return value.
        refuse_striped_route();
    }
}

// The template is defined only in this file, so both forms are instantiated explicitly here for
// callers that include just the header.
template AlignmentPath affine_striped_path_by_width<true>(const PreparedPair &, int64_t, int64_t,
                                                          int64_t, int64_t);
template AlignmentPath affine_striped_path_by_width<false>(const PreparedPair &, int64_t,
                                                           int64_t, int64_t, int64_t);

QV_NAMESPACE_END
