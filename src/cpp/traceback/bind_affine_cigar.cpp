// The prepared affine CIGAR: the class `_PreparedAffineCigar`, its two
// preparers (processor check, the pair and its exact score) and its two
// tracers (baseline code only, so no processor check).
#include <nanobind/stl/string.h>

#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "traceback/affine_paths.hpp"
#include "traceback/alignment_entry.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

void bind_prepared_affine_cigar_class(nb::module_ &m) {
    def_class<PreparedAffineCigar>(m, "_PreparedAffineCigar");
}

// Equal gap scores are prepared as they are: the tracers always run the
// affine recurrence.
void bind_prepare_smith_waterman_affine_cigar(nb::module_ &m) {
    def_alignment_row(m, "_prepare_smith_waterman_affine_cigar",
                      [](nb::handle query, nb::handle target, const AlignmentArgs &a) {
                          return prepare_local_affine_cigar(query, target, a.match, a.mismatch,
                                                            a.gap_open, a.gap_extend, a.width);
                      });
}

void bind_prepare_needleman_wunsch_affine_cigar(nb::module_ &m) {
    def_alignment_row(m, "_prepare_needleman_wunsch_affine_cigar",
                      [](nb::handle query, nb::handle target, const AlignmentArgs &a) {
                          return prepare_global_affine_cigar(query, target, a.match, a.mismatch,
                                                             a.gap_open, a.gap_extend, a.width);
                      });
}

void bind_smith_waterman_affine_cigar_prepared(nb::module_ &m) {
    def_row<Args::P>(m, "_smith_waterman_affine_cigar_prepared",
                     [](const PreparedAffineCigar &prepared) {
                         return local_affine_cigar_prepared(prepared);
                     });
}

void bind_needleman_wunsch_affine_cigar_prepared(nb::module_ &m) {
    def_row<Args::P>(m, "_needleman_wunsch_affine_cigar_prepared",
                     [](const PreparedAffineCigar &prepared) {
                         return global_affine_cigar_prepared(prepared);
                     });
}

#ifdef QV_TEST_HOOKS
// A copy made by C++, handed to Python as a new instance.
void bind_prepared_affine_cigar_test_hooks(nb::module_ &m) {
    m.def("_test_copy_prepared_affine_cigar",
          [](const PreparedAffineCigar &p) { return PreparedAffineCigar(p); });
    // The affine CIGAR of the diagonal band, else the full matrix, with
    // neither the end-cell box nor the band of the optimal score: the
    // yardstick of both.
    m.def("_test_affine_cigar_band_or_full",
          [](nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
             int64_t gap_open, int64_t gap_extend, bool local, uint32_t width) {
              backend_available();
              return affine_cigar_band_or_full(query, target, match, mismatch, gap_open,
                                               gap_extend, width, local);
          });
}
#endif

QV_NAMESPACE_END
