// Python functions of the bounded-memory CIGAR routes: the global CIGAR
// under its three names and its digest, and the two checkpointed affine
// CIGAR functions.
#include "module/bindings.hpp"
#include "module/cigar_entry.hpp"
#include "module/runtime.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/bounded_cigar.hpp"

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

// The processor check at entry, after the conversions; no test of the gap
// scheme or of any sign: always the affine recurrence.
void bind_smith_waterman_affine_checkpointed_cigar(nb::module_ &m) {
    def_alignment_row(m, "_smith_waterman_affine_checkpointed_cigar",
                      [](nb::handle query, nb::handle target, const AlignmentArgs &a) {
                          return local_affine_checkpointed_cigar(query, target, a.match,
                                                                 a.mismatch, a.gap_open,
                                                                 a.gap_extend, a.width);
                      });
}

void bind_needleman_wunsch_affine_checkpointed_cigar(nb::module_ &m) {
    def_alignment_row(m, "_needleman_wunsch_affine_checkpointed_cigar",
                      [](nb::handle query, nb::handle target, const AlignmentArgs &a) {
                          return global_affine_checkpointed_cigar(query, target, a.match,
                                                                  a.mismatch, a.gap_open,
                                                                  a.gap_extend, a.width);
                      });
}

QV_NAMESPACE_END
