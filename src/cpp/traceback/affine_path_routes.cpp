// The affine path routes of this build, read from its backend's route
// constants with if constexpr, so a build instantiates only the tracebacks
// it routes to.
#include "traceback/affine_path_routes.hpp"

#include QV_BACKEND_HEADER
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/affine_full_path.hpp"
#include "traceback/affine_paths.hpp"
#include "traceback/striped_affine_path.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr AffinePathTraceback kPath = BackendTraits::affine_path_traceback;
constexpr AffinePathInfoTraceback kPathInfo = BackendTraits::affine_path_info_traceback;

bool positive_gap(int64_t gap_open, int64_t gap_extend) { return gap_open > 0 || gap_extend > 0; }

// The path record through the striped fill when the route has it and both
// gap scores are at most 0 (prepare_pair once, then the fill; no score
// pass), else through the full-matrix kernel.
template <bool local, bool striped>
AlignmentPath striped_or_full(nb::handle query, nb::handle target, int64_t match,
                              int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                              uint32_t width) {
    if constexpr (striped) {
        if (!positive_gap(gap_open, gap_extend)) {
            const PreparedPair pair =
                prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
            return affine_striped_path_by_width<local>(pair, match, mismatch, gap_open,
                                                       gap_extend);
        }
    }
    return affine_full_traceback_by_width<local>(query, target, match, mismatch, gap_open,
                                                 gap_extend, width);
}

}  // namespace

// encode_pair first (its input, bound and width errors come before the
// channel's symbol limit), the path record, then the result of the encoded
// pair's token width ("unsupported kernel width").
template <bool local>
AlignmentResult affine_path_by_route(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width) {
    const EncodedPair encoded =
        encode_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return alignment_result_by_width(
        encoded, striped_or_full<local, kPath == AffinePathTraceback::striped>(
                     query, target, match, mismatch, gap_open, gap_extend, width));
}

template <bool local>
AlignmentPath affine_path_info_by_route(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width) {
    if constexpr (kPathInfo == AffinePathInfoTraceback::score_band_full)
        return affine_path_info<local>(query, target, match, mismatch, gap_open, gap_extend,
                                       width);
    else
        return striped_or_full<local, kPathInfo == AffinePathInfoTraceback::striped>(
            query, target, match, mismatch, gap_open, gap_extend, width);
}

template AlignmentResult affine_path_by_route<true>(nb::handle, nb::handle, int64_t, int64_t,
                                                    int64_t, int64_t, uint32_t);
template AlignmentResult affine_path_by_route<false>(nb::handle, nb::handle, int64_t, int64_t,
                                                     int64_t, int64_t, uint32_t);
template AlignmentPath affine_path_info_by_route<true>(nb::handle, nb::handle, int64_t, int64_t,
                                                       int64_t, int64_t, uint32_t);
template AlignmentPath affine_path_info_by_route<false>(nb::handle, nb::handle, int64_t, int64_t,
                                                        int64_t, int64_t, uint32_t);

QV_NAMESPACE_END
