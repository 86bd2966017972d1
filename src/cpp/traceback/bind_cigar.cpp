// Python functions of the local CIGAR text and its digest:
// smith_waterman_cigar, smith_waterman_trace_cigar (the same function) and
// _smith_waterman_cigar_digest, all over the local CIGAR router.
#include "module/bindings.hpp"
#include "module/cigar_entry.hpp"
#include "module/runtime.hpp"
#include "traceback/affine_paths.hpp"
#include "traceback/masked_local_path.hpp"

QV_NAMESPACE_BEGIN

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

void bind_smith_waterman_cigar(nb::module_ &m) {
    bind_cigar_text<local_cigar>(m, "smith_waterman_cigar");
}

void bind_smith_waterman_trace_cigar(nb::module_ &m) {
    bind_cigar_text<local_cigar>(m, "smith_waterman_trace_cigar");
}

void bind_smith_waterman_cigar_digest(nb::module_ &m) {
    bind_cigar_digest<local_cigar>(m, "_smith_waterman_cigar_digest");
}

QV_NAMESPACE_END
