// Python functions of the bounded-memory CIGAR routes: the global CIGAR
// under its three names and its digest, the local trade CIGAR (the window
// method), and the two checkpointed affine CIGAR functions.
#include "module/bindings.hpp"
#include "module/cigar_entry.hpp"
#include "module/runtime.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/bounded_cigar.hpp"
#include "traceback/masked_local_path.hpp"

QV_NAMESPACE_BEGIN

void bind_needleman_wunsch_cigar(nb::module_ &m) {
    bind_cigar_text<global_cigar>(m, "needleman_wunsch_cigar");
}

void bind_needleman_wunsch_trace_cigar(nb::module_ &m) {
    bind_cigar_text<global_cigar>(m, "needleman_wunsch_trace_cigar");
}

void bind_needleman_wunsch_trade_cigar(nb::module_ &m) {
    bind_cigar_text<global_cigar>(m, "needleman_wunsch_trade_cigar");
}

void bind_needleman_wunsch_cigar_digest(nb::module_ &m) {
    bind_cigar_digest<global_cigar>(m, "_needleman_wunsch_cigar_digest");
}

namespace {

// A linear gap of at most 0: the processor check, one snapshot of the pair
// (so the fallback reads the same symbols), then the window method; no value
// from it, or any other gap scheme, answers through local_cigar, which makes
// its own processor check.
// An exception never falls back.
std::string trade_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width) {
    if (gap_open == gap_extend && gap_open <= 0) {
        backend_available();
        const PairSnapshot pair = snapshot_pair(query, target);
        std::optional<std::string> text = local_linear_window_cigar_by_width(
            pair.query, pair.target, match, mismatch, gap_open, width);
        if (text)
            return std::move(*text);
        return local_cigar(pair.query, pair.target, match, mismatch, gap_open, gap_extend,
                           width);
    }
    return local_cigar(query, target, match, mismatch, gap_open, gap_extend, width);
}

}  // namespace

void bind_smith_waterman_trade_cigar(nb::module_ &m) {
    bind_cigar_text<trade_cigar>(m, "smith_waterman_trade_cigar");
}

// The processor check at entry, after the conversions; no test of the gap
// scheme or of any sign: always the affine recurrence.
void bind_smith_waterman_affine_checkpointed_cigar(nb::module_ &m) {
    def_route_row<local_affine_checkpointed_cigar>(m, "_smith_waterman_affine_checkpointed_cigar");
}

void bind_needleman_wunsch_affine_checkpointed_cigar(nb::module_ &m) {
    def_route_row<global_affine_checkpointed_cigar>(m,
                                                    "_needleman_wunsch_affine_checkpointed_cigar");
}

QV_NAMESPACE_END
