// Roads of the whole-alignment and CIGAR functions of one pair that sit
// above the traceback kernels: the linear-gap paths, the local CIGAR router
// and the local trade CIGAR.  The registration table (module/register.cpp)
// names them with their binding shapes.
#include "intake/encode.hpp"
#include "module/cigar_entry.hpp"
#include "module/runtime.hpp"
#include "traceback/affine_paths.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/bounded_cigar.hpp"
#include "traceback/masked_local_path.hpp"
#include "traceback/profile_path.hpp"

QV_NAMESPACE_BEGIN

// The encoded pair is built first, so its input, bound and width errors
// come before the channel's symbol limit.
AlignmentResult local_linear_path(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width) {
    const EncodedPair encoded = encode_pair(query, target, match, mismatch, gap, gap, width);
    if (gap <= 0) {
        const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
        if (const std::optional<AlignmentPath> path =
                local_linear_box_path(pair, match, mismatch, gap))
            return alignment_result_by_width(encoded, *path);
        if (masked_local_traceback_route(gap))
            return alignment_result_by_width(
                encoded, masked_local_traceback_by_width(pair, match, mismatch, gap));
        return alignment_result_by_width(encoded,
                                         local_profile_path_by_width(pair, match, mismatch, gap));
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

// The CIGAR routes read only channel ids, so no encoded pair is built and
// only the score bound decides the width (a str above U+00FF may take 8).
std::string local_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width) {
    if (gap_open != gap_extend) {
        const PairSnapshot pair = route_inputs(query, target);
        return local_affine_cigar(pair.query, pair.target, match, mismatch, gap_open,
                                  gap_extend, width);
    }
    const int64_t gap = gap_open;
    const PairSnapshot pair = route_inputs(query, target);
    if (gap <= 0)
        return local_linear_cigar(pair.query, pair.target, match, mismatch, gap, width);
    AlignmentPath path =
        local_linear_path_info(pair.query, pair.target, match, mismatch, gap, width);
    return std::move(path.cigar);
}

// A linear gap of at most 0: the processor check, one snapshot of the pair
// (so the fallbacks read the same symbols), then the window method on the
// end-cell road, else on whole passes; no value from it, or any other gap
// scheme, answers through local_cigar, which makes its own processor check.
// An exception never falls back.
std::string trade_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width) {
    if (gap_open == gap_extend && gap_open <= 0) {
        backend_available();
        const PairSnapshot pair = snapshot_pair(query, target);
        {
            const PreparedPair ids =
                prepare_pair(pair.query, pair.target, match, mismatch, gap_open, gap_open, width);
            if (std::optional<std::string> text =
                    local_linear_trade_box_cigar(ids, match, mismatch, gap_open))
                return std::move(*text);
        }
        std::optional<std::string> text = local_linear_window_cigar_by_width(
            pair.query, pair.target, match, mismatch, gap_open, width);
        if (text)
            return std::move(*text);
        return local_cigar(pair.query, pair.target, match, mismatch, gap_open, gap_extend,
                           width);
    }
    return local_cigar(query, target, match, mismatch, gap_open, gap_extend, width);
}

QV_NAMESPACE_END
