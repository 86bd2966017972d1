// Python functions of whole alignments: smith_waterman_path and
// needleman_wunsch_path (an AlignmentResult with the aligned sequences),
// smith_waterman_path_info and needleman_wunsch_path_info (an
// AlignmentPath with the CIGAR text and counts).
#include "intake/encode.hpp"
#include "module/bindings.hpp"
#include "module/gap_roads.hpp"
#include "module/runtime.hpp"
#include "traceback/affine_path_routes.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/masked_local_path.hpp"
#include "traceback/profile_path.hpp"

QV_NAMESPACE_BEGIN

// A gap of at most 0 through the masked striped traceback (on the tiers
// that take it), any other through the full-matrix traceback; the encoded
// pair (built first, so its input, bound and width errors come before the
// channel's symbol limit) rebuilds the caller's values.
AlignmentResult local_linear_path(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width) {
    const EncodedPair encoded = encode_pair(query, target, match, mismatch, gap, gap, width);
    if (masked_local_traceback_route(gap)) {
        const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
        return alignment_result_by_width(encoded,
                                         masked_local_traceback_by_width(pair, match, mismatch,
                                                                         gap));
    }
    const AlignmentPath path =
        local_linear_profile_path(query, target, match, mismatch, gap, width);
    return alignment_result_by_width(encoded, path);
}

AlignmentResult global_linear_path(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap, uint32_t width) {
    const EncodedPair encoded = encode_pair(query, target, match, mismatch, gap, gap, width);
    const AlignmentPath path =
        global_linear_profile_path(query, target, match, mismatch, gap, width);
    return alignment_result_by_width(encoded, path);
}

void bind_smith_waterman_path(nb::module_ &m) {
    def_route_row<by_gap_scheme<local_linear_path, local_affine_path_by_route>>(
        m, "smith_waterman_path");
}

void bind_smith_waterman_path_info(nb::module_ &m) {
    def_route_row<by_gap_scheme<local_linear_path_info, local_affine_path_info_by_route>>(
        m, "smith_waterman_path_info");
}

void bind_needleman_wunsch_path(nb::module_ &m) {
    def_route_row<by_gap_scheme<global_linear_path, global_affine_path_by_route>>(
        m, "needleman_wunsch_path");
}

void bind_needleman_wunsch_path_info(nb::module_ &m) {
    def_route_row<by_gap_scheme<global_linear_profile_path, global_affine_path_info_by_route>>(
        m, "needleman_wunsch_path_info");
}

QV_NAMESPACE_END
