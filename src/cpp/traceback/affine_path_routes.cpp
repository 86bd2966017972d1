// The affine path routes of this build, read from its backend's route
// constants with if constexpr, so a build instantiates only the tracebacks
// it routes to.
#include "traceback/affine_path_routes.hpp"

#include QV_BACKEND_HEADER
#include "farrar_preprocess/prepared_pair.hpp"
#include "traceback/affine_full_path.hpp"
#include "traceback/affine_paths.hpp"
#include "traceback/striped_affine_path.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr AffinePathTraceback kPath = BackendTraits::affine_path_traceback;
constexpr AffinePathInfoTraceback kPathInfo = BackendTraits::affine_path_info_traceback;

bool positive_gap(int64_t gap_open, int64_t gap_extend) { return gap_open > 0 || gap_extend > 0; }

}  // namespace

AlignmentResult local_affine_path_by_route(nb::handle query, nb::handle target, int64_t match,
                                           int64_t mismatch, int64_t gap_open,
                                           int64_t gap_extend, uint32_t width) {
    if constexpr (kPath == AffinePathTraceback::striped) {
        if (!positive_gap(gap_open, gap_extend))
            return local_affine_striped_path(query, target, match, mismatch, gap_open,
                                             gap_extend, width);
    }
    return local_affine_full_path(query, target, match, mismatch, gap_open, gap_extend, width);
}

AlignmentResult global_affine_path_by_route(nb::handle query, nb::handle target, int64_t match,
                                            int64_t mismatch, int64_t gap_open,
                                            int64_t gap_extend, uint32_t width) {
    if constexpr (kPath == AffinePathTraceback::striped) {
        if (!positive_gap(gap_open, gap_extend))
            return global_affine_striped_path(query, target, match, mismatch, gap_open,
                                             gap_extend, width);
    }
    return global_affine_full_path(query, target, match, mismatch, gap_open, gap_extend, width);
}

AlignmentPath local_affine_path_info_by_route(nb::handle query, nb::handle target,
                                              int64_t match, int64_t mismatch, int64_t gap_open,
                                              int64_t gap_extend, uint32_t width) {
    if constexpr (kPathInfo == AffinePathInfoTraceback::score_band_full) {
        return local_affine_path_info(query, target, match, mismatch, gap_open, gap_extend,
                                      width);
    } else {
        if constexpr (kPathInfo == AffinePathInfoTraceback::striped) {
            // prepare_pair once, then the fill; no score pass.
            if (!positive_gap(gap_open, gap_extend)) {
                const PreparedPair pair =
                    prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
                return local_affine_striped_path_by_width(pair, match, mismatch, gap_open,
                                                          gap_extend);
            }
        }
        return local_affine_full_traceback_by_width(query, target, match, mismatch, gap_open,
                                                    gap_extend, width);
    }
}

AlignmentPath global_affine_path_info_by_route(nb::handle query, nb::handle target,
                                               int64_t match, int64_t mismatch,
                                               int64_t gap_open, int64_t gap_extend,
                                               uint32_t width) {
    if constexpr (kPathInfo == AffinePathInfoTraceback::score_band_full) {
        return global_affine_path_info(query, target, match, mismatch, gap_open, gap_extend,
                                      width);
    } else {
        if constexpr (kPathInfo == AffinePathInfoTraceback::striped) {
            // prepare_pair once, then the fill; no score pass.
            if (!positive_gap(gap_open, gap_extend)) {
                const PreparedPair pair =
                    prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
                return global_affine_striped_path_by_width(pair, match, mismatch, gap_open,
                                                          gap_extend);
            }
        }
        return global_affine_full_traceback_by_width(query, target, match, mismatch, gap_open,
                                                     gap_extend, width);
    }
}

QV_NAMESPACE_END
