// Width drivers of the affine tracebacks and the affine routes of the path,
// path-information and CIGAR functions.  The routes, which run after the
// processor check, fill bands and full matrices on the build's anti-diagonal
// vectors; the prepared tracers, which raise no processor error, do so only
// where the processor has the instructions and fill in scalar row order
// elsewhere.  Both fills give the same bytes, so the same alignments.
#include "traceback/affine_paths.hpp"

#include <utility>

#include QV_BACKEND_HEADER

#include "farrar/affine_scores.hpp"
#include "farrar/local_exact.hpp"
#include "farrar/width_table.hpp"
#include "intake/encode.hpp"
#include "module/runtime.hpp"
#include "traceback/affine_diagonal_fill.hpp"
#include "traceback/affine_profile_traceback.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";

// The full-matrix fill of the checked routes: anti-diagonal vectors, or
// row order on the portable build, which has none.
#ifdef QV_PORTABLE_TIER
using CheckedFill = affine_traceback::RowFill;
using CheckedBand = affine_traceback::RowBand;
#else
using CheckedFill = affine_traceback::DiagonalVectorFill<TracebackOps>;
using CheckedBand = affine_traceback::DiagonalVectorBand<TracebackOps>;
#endif
using UncheckedFill = affine_traceback::RowFill;
using UncheckedBand = affine_traceback::RowBand;

// The dispatcher of one alignment kind: vector fills after the processor
// check (checked), row order otherwise.
template <class T, bool local>
AffineTraceResult trace(const PreparedAffineCigar &p, std::optional<int64_t> score,
                        bool checked) {
    const uint8_t *q = p.pair.query.data(), *t = p.pair.target.data();
    const uint64_t n = p.pair.query.size(), m = p.pair.target.size();
    const T match = T(p.match), mismatch = T(p.mismatch), open = T(p.gap_open),
            extend = T(p.gap_extend);
    if constexpr (local) {
        return checked ? local_affine_traceback<T, CheckedFill, CheckedBand>(
                             q, n, t, m, match, mismatch, open, extend, score)
                       : local_affine_traceback<T, UncheckedFill, UncheckedBand>(
                             q, n, t, m, match, mismatch, open, extend, score);
    } else {
        return checked ? global_affine_traceback<T, CheckedFill, CheckedBand>(
                             q, n, t, m, match, mismatch, open, extend, score)
                       : global_affine_traceback<T, UncheckedFill, UncheckedBand>(
                             q, n, t, m, match, mismatch, open, extend, score);
    }
}

template <class T>
struct LocalTrace {
    static AffineTraceResult run(const PreparedAffineCigar &p, std::optional<int64_t> score,
                                 bool checked) {
        return trace<T, true>(p, score, checked);
    }
};

template <class T>
struct GlobalTrace {
    static AffineTraceResult run(const PreparedAffineCigar &p, std::optional<int64_t> score,
                                 bool checked) {
        return trace<T, false>(p, score, checked);
    }
};

// The score a tracer passes: the record's own when it was prepared for this
// alignment, else none (the traceback then computes this alignment's exact
// score itself).
std::optional<int64_t> score_for(const PreparedAffineCigar &p,
                                 profile_traceback::PreparedFor tracer) {
    return p.built_for == tracer ? p.score : std::nullopt;
}

// checked: the caller has made the processor check, so the full-matrix
// fallback may take vector instructions.
AffineTraceResult local_trace(const PreparedAffineCigar &p, bool checked) {
    return by_score_width<LocalTrace>(p.pair.width, kWidthMessage, p,
                                      score_for(p, profile_traceback::PreparedFor::local),
                                      checked);
}

AffineTraceResult global_trace(const PreparedAffineCigar &p, bool checked) {
    return by_score_width<GlobalTrace>(p.pair.width, kWidthMessage, p,
                                       score_for(p, profile_traceback::PreparedFor::global),
                                       checked);
}

AlignmentPath path_of(const PreparedAffineCigar &p, const AffineTraceResult &r) {
    return path_from_cigar(p.score ? *p.score : r.score, r.query_start, r.query_end,
                           r.target_start, r.target_end, r.cigar);
}

}  // namespace

namespace profile_traceback {

PreparedAffineCigar::PreparedAffineCigar(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                         uint32_t width, std::optional<int64_t> score,
                                         PreparedFor built_for)
    : pair(prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width)),
      match(match), mismatch(mismatch), gap_open(gap_open), gap_extend(gap_extend),
      score(score), built_for(built_for) {}

}  // namespace profile_traceback

namespace {

// The record and its exact score.  A route that traces at once (sized_first)
// refuses a direction matrix it could never allocate before it spends time
// on the score: MemoryError, as the traceback would raise.
PreparedAffineCigar prepare_affine(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                   uint32_t width, profile_traceback::PreparedFor built_for,
                                   bool sized_first) {
    PreparedAffineCigar p(query, target, match, mismatch, gap_open, gap_extend, width,
                          std::nullopt, built_for);
    if (sized_first)
        affine_traceback::direction_bytes(p.pair.query.size(), p.pair.target.size());
    p.score = built_for == profile_traceback::PreparedFor::local
                  ? local_affine_known_score(p.pair, match, mismatch, gap_open, gap_extend)
                  : global_affine_known_score(p.pair, match, mismatch, gap_open, gap_extend);
    return p;
}

}  // namespace

int64_t local_affine_known_score(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                 int64_t gap_open, int64_t gap_extend) {
    if (gap_open > 0 || gap_extend > 0)
        return gotoh_local_score_prepared(pair, match, mismatch, gap_open, gap_extend);
    return farrar_local_affine_score_by_width(pair, match, mismatch, gap_open, gap_extend);
}

int64_t global_affine_known_score(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                  int64_t gap_open, int64_t gap_extend) {
    return farrar_global_affine_score_by_width(pair, match, mismatch, gap_open, gap_extend);
}

// One pair serves the score and the traceback: the same ids and width as
// building it twice, and its builder's errors come first either way.
PreparedAffineCigar prepare_local_affine_cigar(nb::handle query, nb::handle target,
                                               int64_t match, int64_t mismatch,
                                               int64_t gap_open, int64_t gap_extend,
                                               uint32_t width) {
    return prepare_affine(query, target, match, mismatch, gap_open, gap_extend, width,
                          profile_traceback::PreparedFor::local, false);
}

PreparedAffineCigar prepare_global_affine_cigar(nb::handle query, nb::handle target,
                                                int64_t match, int64_t mismatch,
                                                int64_t gap_open, int64_t gap_extend,
                                                uint32_t width) {
    return prepare_affine(query, target, match, mismatch, gap_open, gap_extend, width,
                          profile_traceback::PreparedFor::global, false);
}

std::string local_affine_cigar_prepared(const PreparedAffineCigar &prepared) {
    return local_trace(prepared, backend_usable()).cigar;
}

std::string global_affine_cigar_prepared(const PreparedAffineCigar &prepared) {
    return global_trace(prepared, backend_usable()).cigar;
}

AlignmentPath local_affine_path_info_by_width(const PreparedAffineCigar &prepared) {
    return path_of(prepared, local_trace(prepared, true));
}

AlignmentPath global_affine_path_info_by_width(const PreparedAffineCigar &prepared) {
    return path_of(prepared, global_trace(prepared, true));
}

AlignmentPath local_affine_path_info(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                     uint32_t width) {
    return local_affine_path_info_by_width(prepare_affine(query, target, match, mismatch, gap_open,
                                                          gap_extend, width,
                                                          profile_traceback::PreparedFor::local,
                                                          true));
}

AlignmentPath global_affine_path_info(nb::handle query, nb::handle target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width) {
    return global_affine_path_info_by_width(
        prepare_affine(query, target, match, mismatch, gap_open, gap_extend, width,
                       profile_traceback::PreparedFor::global, true));
}

std::string local_affine_cigar(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                               uint32_t width) {
    return local_trace(prepare_affine(query, target, match, mismatch, gap_open, gap_extend,
                                      width, profile_traceback::PreparedFor::local, true),
                       true)
        .cigar;
}

std::string global_affine_cigar(nb::handle query, nb::handle target, int64_t match,
                                int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                uint32_t width) {
    return global_trace(prepare_affine(query, target, match, mismatch, gap_open, gap_extend,
                                       width, profile_traceback::PreparedFor::global, true),
                        true)
        .cigar;
}

QV_NAMESPACE_END
