// Test-only functions that reach internals without a Python face of their
// own (building result records, the scorer registry).  Compiled only with
// QUORVAN_TEST_HOOKS, inside the tier's own namespace, so the records they
// build are the very types the module registers.
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <utility>
#include <vector>

#include "cdist/rows.hpp"
#include "cdist_runtime/snapshot.hpp"
#include "cdist_runtime/workers.hpp"
#include "farrar/affine_scores.hpp"
#include "farrar/local_exact.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/word_masks.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/result_classes.hpp"
#include "module/runtime.hpp"
#include "module/scorer_registry.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/bounded_cigar.hpp"
#include "traceback/masked_local_path.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Reference count changes of obj, relative to the start, while a record
// holding it twice is built, copied, moved from, and destroyed piece by
// piece (the moved-from record first).
std::vector<Py_ssize_t> alignment_result_refcounts(nb::handle obj) {
    const Py_ssize_t base = Py_REFCNT(obj.ptr());
    std::vector<Py_ssize_t> steps;
    auto note = [&] { steps.push_back(Py_REFCNT(obj.ptr()) - base); };
    {
        std::optional<AlignmentResult> first(std::in_place);
        first->aligned_query = nb::borrow(obj);
        first->aligned_target = nb::borrow(obj);
        note();
        std::optional<AlignmentResult> copy(*first);
        note();
        std::optional<AlignmentResult> moved(std::move(*copy));
        note();
        copy.reset();
        note();
        AlignmentResult assigned;
        assigned = std::move(*moved);
        moved.reset();
        note();
        assigned = *first;
        note();
        first.reset();
        note();
    }
    note();
    return steps;
}

// A function with argument list B that returns its converted arguments, so
// the tests can check names, split, conversions and defaults of every list,
// including lists no function uses yet.
template <Args B, class... T>
void def_echo(nb::module_ &m, const char *name) {
    def_row<B>(m, name, [](T... a) { return nb::make_tuple(a...); });
}

void bind_argument_lists(nb::module_ &m) {
    using O = nb::object;
    def_echo<Args::A, O, O, int64_t, int64_t, int64_t, O, O, O>(m, "_test_args_A");
    def_echo<Args::AStar, O, O, int64_t, int64_t, int64_t, O, O, O>(m, "_test_args_A_star");
    def_row<Args::P>(m, "_test_args_P", [](const AlignmentResult &r) { return nb::make_tuple(r.score); });
    def_echo<Args::M, O, O>(m, "_test_args_M");
    def_echo<Args::MStar, O, O>(m, "_test_args_M_star");
    def_echo<Args::C, O, O, O>(m, "_test_args_C");
    def_echo<Args::CStar, O, O, O>(m, "_test_args_C_star");
    def_echo<Args::J, O, O, double, double, uint64_t>(m, "_test_args_J");
    def_echo<Args::JStar, O, O, double, double, uint64_t>(m, "_test_args_J_star");
    def_echo<Args::K, O, O, uint64_t>(m, "_test_args_K");
    def_echo<Args::JaroWinklerTopK, O, O, uint64_t, double, double, uint64_t>(
        m, "_test_args_jaro_winkler_top_k");
    def_echo<Args::SmithWatermanTopK, O, O, uint64_t, int64_t, int64_t, int64_t, O, O, O>(
        m, "_test_args_smith_waterman_top_k");
    def_echo<Args::Extract, O, O, int32_t, uint64_t>(m, "_test_args_extract");
    def_echo<Args::RegisterScorer, O, int32_t>(m, "_test_args__register_scorer");
    def_echo<Args::Cdist, O, O, O, O, uint64_t, double, double, uint64_t>(m, "_test_args_cdist");
    def_echo<Args::CdistAboveThreshold, O, O, O, double, O, uint64_t, double, double, uint64_t>(
        m, "_test_args_cdist_above_threshold");
    def_echo<Args::CdistTopK, O, O, O, uint64_t, O, uint64_t, bool, double, double, uint64_t>(
        m, "_test_args_cdist_top_k");
}

}  // namespace

void bind_test_hooks(nb::module_ &m) {
    bind_argument_lists(m);
    m.def(
        "_test_make_alignment_result",
        [](int64_t score, uint64_t query_start, uint64_t query_end, uint64_t target_start,
           uint64_t target_end, nb::object aligned_query, nb::object aligned_target,
           std::string operations) {
            return AlignmentResult{{score, query_start, query_end, target_start, target_end},
                                   std::move(aligned_query),
                                   std::move(aligned_target),
                                   std::move(operations)};
        });
    m.def(
        "_test_make_alignment_path",
        [](int64_t score, uint64_t query_start, uint64_t query_end, uint64_t target_start,
           uint64_t target_end, std::string operations, std::string cigar, uint64_t matches,
           uint64_t mismatches, uint64_t insertions, uint64_t deletions,
           uint64_t aligned_length) {
            return AlignmentPath{{score, query_start, query_end, target_start, target_end},
                                 std::move(operations), std::move(cigar), matches,
                                 mismatches, insertions, deletions, aligned_length};
        });
    // The aligned sequences of a given path over the encoded pair (scores 1,
    // so the width follows the tokens and the caller's request).
    m.def("_test_alignment_result_of",
          [](nb::handle query, nb::handle target, uint32_t width, uint64_t query_start,
             uint64_t query_end, uint64_t target_start, uint64_t target_end,
             std::string operations) {
              const EncodedPair pair = encode_pair(query, target, 1, 1, 1, 1, width);
              TracePath path;
              path.score = 0;
              path.query_start = query_start;
              path.query_end = query_end;
              path.target_start = target_start;
              path.target_end = target_end;
              path.operations = std::move(operations);
              return alignment_result_by_width(pair, path);
          });
    // A copy made by C++ and handed to Python as a new instance.
    m.def("_test_copy_alignment_result", [](const AlignmentResult &r) { return r; });
    m.def("_test_alignment_result_refcounts", &alignment_result_refcounts);
    bind_prepared_score_test_hooks(m);
    bind_prepared_batch_test_hooks(m);
    bind_prepared_affine_cigar_test_hooks(m);
    m.def("_test_find_scorer", [](nb::handle fn) { return find_scorer(fn.ptr()); });
    m.def("_test_scorer_entries", [] { return scorer_registry().entries(); });
    // The scalar Gotoh kernel for any signs (the reference of the striped
    // affine kernel and of its bench), and the striped affine batch road.
    // The block form over every block (no band) for two byte strings, the
    // yardstick of the banded forms in bench/metrics.py.
    m.def("_test_levenshtein_full_blocks", [](nb::bytes query, nb::bytes target) {
        const auto *q = reinterpret_cast<const uint8_t *>(query.c_str());
        const auto *t = reinterpret_cast<const uint8_t *>(target.c_str());
        if (query.size() == 0 || target.size() == 0) return uint64_t(query.size() + target.size());
        return levenshtein_blocks(query.size(), t, target.size(), kNoCutoff,
                                  ByteBlockMasks(q, query.size()));
    });
    m.def("_test_gotoh_local_score",
          [](nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
             int64_t gap_open, int64_t gap_extend, uint32_t width) {
              backend_available();
              return gotoh_local_score_by_width(query, target, match, mismatch, gap_open,
                                                gap_extend, width);
          });
    // The global linear CIGAR with a gap of at most 0 over every cell (no
    // band): the yardstick of the banded fills and splits.
    m.def("_test_needleman_wunsch_cigar_full",
          [](nb::handle query, nb::handle target, int64_t match, int64_t mismatch, int64_t gap,
             uint32_t width) {
              backend_available();
              return global_linear_cigar_by_width(query, target, match, mismatch, gap, width,
                                                  false);
          });
    // The local linear alignment with a gap of at most 0 by its roads, for
    // the tests of the end-cell road: (full matrix, end-cell road at any
    // size or None where it does not serve, its route or None), each
    // alignment as (score, query start, query end, target start, target
    // end, CIGAR), the route as (end row, end column, box top, box left,
    // lowest and highest band diagonal j - i in box coordinates).
    m.def("_test_smith_waterman_linear_roads",
          [](nb::handle query, nb::handle target, int64_t match, int64_t mismatch, int64_t gap,
             uint32_t width) {
              backend_available();
              if (gap > 0)
                  throw nb::value_error("the local linear road hooks take a gap score of at most 0");
              const PreparedPair pair =
                  prepare_pair(query, target, match, mismatch, gap, gap, width);
              const auto record = [](const AlignmentPath &p) {
                  return nb::make_tuple(p.score, p.query_start, p.query_end, p.target_start,
                                        p.target_end, p.cigar);
              };
              const std::optional<AlignmentPath> box =
                  local_linear_box_path(pair, match, mismatch, gap, true);
              const std::optional<LinearBoxRoute> r =
                  local_linear_box_route(pair, match, mismatch, gap);
              return nb::make_tuple(
                  record(local_linear_full_path_info(pair, match, mismatch, gap)),
                  box ? record(*box) : nb::none(),
                  r ? nb::make_tuple(r->end_i, r->end_j, r->top, r->left, r->low, r->high)
                    : nb::none());
          });
    // The local trade CIGAR (gap <= 0) by whole passes (the window
    // method) and on the end-cell road for every pair; None where a road
    // gives no text.
    m.def("_test_smith_waterman_trade_cigar_roads",
          [](nb::handle query, nb::handle target, int64_t match, int64_t mismatch, int64_t gap,
             uint32_t width) {
              backend_available();
              if (gap > 0)
                  throw nb::value_error("the trade CIGAR hooks take a gap score of at most 0");
              const PreparedPair pair =
                  prepare_pair(query, target, match, mismatch, gap, gap, width);
              return std::make_pair(
                  local_linear_window_cigar_by_width(query, target, match, mismatch, gap, width),
                  local_linear_trade_box_cigar(pair, match, mismatch, gap, true));
          });
    m.def("_test_local_affine_batch_scores",
          [](nb::handle query, nb::handle targets, int64_t match, int64_t mismatch,
             int64_t gap_open, int64_t gap_extend, uint32_t width) {
              backend_available();
              const PreparedBatchInput batch =
                  prepare_batch(query, targets, match, mismatch, gap_open, gap_extend, width);
              return farrar_local_affine_batch_scores_by_width(batch, match, mismatch, gap_open,
                                                               gap_extend);
          });
    // Arms a fault of the bulk comparisons: "row" makes the n-th row from
    // now on throw std::bad_alloc, "thread" makes the n-th thread start
    // fail; n = 0 (or "off") disarms.
    m.def("_test_bulk_fault", [](std::string kind, uint64_t n) {
        bulk_fault::Kind k = bulk_fault::off;
        if (kind == "row") k = bulk_fault::row;
        else if (kind == "thread") k = bulk_fault::thread_start;
        else if (kind != "off") raise_value_error("kind must be 'row', 'thread' or 'off'");
        bulk_fault::arm(k, n);
    });
    // Threshold workers wait this many ms after their last event before
    // they count themselves gone (0 restores it).
    m.def("_test_threshold_leave_delay",
          [](uint64_t milliseconds) { bulk_fault::delay_leaving(milliseconds); });
    // Threshold workers back for an item when none is left wait this many ms
    // (or until they are stopped) before they claim (0 restores it).
    m.def("_test_threshold_claim_delay",
          [](uint64_t milliseconds) { bulk_fault::delay_last_claim(milliseconds); });
    // Cuts the units of every bulk call of several workers into column
    // ranges of this width (0 restores the normal rule).
    m.def("_test_bulk_split", [](uint64_t width) { bulk_split::force_width(width); });
    // The cells of a zero matrix of this shape, through the checked
    // allocation of the bulk comparisons.
    m.def("_test_matrix_cells", [](uint64_t rows, uint64_t cols) {
        return allocate_float_matrix(rows, cols).size();
    });
    // The length-only similarity bound of the all-pairs functions.
    m.def("_test_length_upper_bound",
          [](int32_t scorer, uint64_t lq, uint64_t lt, double prefix_weight, uint64_t prefix_cap) {
              return length_upper_bound(scorer, lq, lt, PrefixParams{prefix_weight, 0.7, prefix_cap});
          });
}

QV_NAMESPACE_END
