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
#include "traceback/local_affine_end.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";

// The fills of the checked routes: anti-diagonal vectors, or row order on
// the portable build, which has none.
struct CheckedFills {
#ifdef QV_PORTABLE_TIER
    using Fill = affine_traceback::RowFill;
    using Band = affine_traceback::RowBand;
#else
    using Fill = affine_traceback::DiagonalVectorFill<TracebackOps>;
    using Band = affine_traceback::DiagonalVectorBand<TracebackOps>;
#endif
    // The local end cell from the striped kernels after the check; without
    // it, the full matrix.
    using End = affine_traceback::StripedEnd<SimdOps>;
};
struct UncheckedFills {
    using Fill = affine_traceback::RowFill;
    using Band = affine_traceback::RowBand;
    using End = affine_traceback::NoEnd;
};

constexpr profile_traceback::PreparedFor prepared_for(bool local) {
    return local ? profile_traceback::PreparedFor::local : profile_traceback::PreparedFor::global;
}

// The traceback of one alignment kind over a record, on the fills given.
template <class T, bool local, class Fills>
AffineTraceResult trace_on(const PreparedAffineCigar &p, std::optional<int64_t> score) {
    using Fill = typename Fills::Fill;
    using Band = typename Fills::Band;
    const uint8_t *q = p.pair.query.data(), *t = p.pair.target.data();
    const uint64_t n = p.pair.query.size(), m = p.pair.target.size();
    const T match = T(p.match), mismatch = T(p.mismatch), open = T(p.gap_open),
            extend = T(p.gap_extend);
    if constexpr (local)
        return local_affine_traceback<T, Fill, Band, typename Fills::End>(q, n, t, m, match, mismatch, open, extend,
                                                     score);
    else
        return global_affine_traceback<T, Fill, Band>(q, n, t, m, match, mismatch, open, extend,
                                                      score);
}

// The dispatcher of one alignment kind: vector fills after the processor
// check (checked), row order otherwise.
template <bool local>
struct Trace {
    template <class T>
    struct At {
        static AffineTraceResult run(const PreparedAffineCigar &p, std::optional<int64_t> score,
                                     bool checked) {
            return checked ? trace_on<T, local, CheckedFills>(p, score)
                           : trace_on<T, local, UncheckedFills>(p, score);
        }
    };
};

// The score a tracer passes: the record's own when it was prepared for this
// alignment, else none (the traceback then computes this alignment's exact
// score itself).  checked: the caller has made the processor check, so the
// full-matrix fallback may take vector instructions.
template <bool local>
AffineTraceResult trace(const PreparedAffineCigar &p, bool checked) {
    const std::optional<int64_t> score =
        p.built_for == prepared_for(local) ? p.score : std::nullopt;
    return by_score_width<Trace<local>::template At>(p.pair.width, kWidthMessage, p, score,
                                                     checked);
}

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

namespace profile_traceback {

PreparedAffineCigar::PreparedAffineCigar(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                         uint32_t width, std::optional<int64_t> score,
                                         PreparedFor built_for)
    : pair(prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width)),
      match(match), mismatch(mismatch), gap_open(gap_open), gap_extend(gap_extend),
      score(score), built_for(built_for) {}

}  // namespace profile_traceback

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
template <bool local>
PreparedAffineCigar prepare_affine_cigar(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                         uint32_t width) {
    return prepare_affine(query, target, match, mismatch, gap_open, gap_extend, width,
                          prepared_for(local), false);
}

template <bool local>
std::string affine_cigar_prepared(const PreparedAffineCigar &prepared) {
    return trace<local>(prepared, backend_usable()).cigar;
}

template <bool local>
AlignmentPath affine_path_info(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                               uint32_t width) {
    const PreparedAffineCigar p = prepare_affine(query, target, match, mismatch, gap_open,
                                                 gap_extend, width, prepared_for(local), true);
    const AffineTraceResult r = trace<local>(p, true);
    return path_from_cigar(*p.score, r.query_start, r.query_end, r.target_start, r.target_end,
                           r.cigar);
}

#ifdef QV_TEST_HOOKS
namespace {

template <class T>
struct BandOrFull {
    static std::string run(const PreparedAffineCigar &p, bool local) {
        using namespace affine_traceback;
        const uint8_t *q = p.pair.query.data(), *t = p.pair.target.data();
        const uint64_t n = p.pair.query.size(), m = p.pair.target.size();
        const Scores<T> s{T(p.match), T(p.mismatch), T(p.gap_open), T(p.gap_extend)};
        if (local) {
            if (std::optional<AffineTraceResult> r =
                    band_attempt<T, true, typename CheckedFills::Band>(q, n, t, m, s, *p.score))
                return r->cigar;
            return full_result<T, true, typename CheckedFills::Fill>(q, n, t, m, s).cigar;
        }
        if (std::optional<AffineTraceResult> r =
                band_attempt<T, false, typename CheckedFills::Band>(q, n, t, m, s, *p.score))
            return r->cigar;
        return full_result<T, false, typename CheckedFills::Fill>(q, n, t, m, s).cigar;
    }
};

}  // namespace

std::string affine_cigar_band_or_full(nb::handle query, nb::handle target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width, bool local) {
    const PreparedAffineCigar p = prepare_affine(
        query, target, match, mismatch, gap_open, gap_extend, width,
        prepared_for(local),
        true);
    return by_score_width<BandOrFull>(p.pair.width, kWidthMessage, p, local);
}
#endif

template <bool local>
std::string affine_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                         int64_t gap_open, int64_t gap_extend, uint32_t width) {
    return trace<local>(prepare_affine(query, target, match, mismatch, gap_open, gap_extend,
                                       width, prepared_for(local), true),
                        true)
        .cigar;
}

template PreparedAffineCigar prepare_affine_cigar<true>(nb::handle, nb::handle, int64_t, int64_t,
                                                        int64_t, int64_t, uint32_t);
template PreparedAffineCigar prepare_affine_cigar<false>(nb::handle, nb::handle, int64_t,
                                                         int64_t, int64_t, int64_t, uint32_t);
template std::string affine_cigar_prepared<true>(const PreparedAffineCigar &);
template std::string affine_cigar_prepared<false>(const PreparedAffineCigar &);
template AlignmentPath affine_path_info<true>(nb::handle, nb::handle, int64_t, int64_t, int64_t,
                                              int64_t, uint32_t);
template AlignmentPath affine_path_info<false>(nb::handle, nb::handle, int64_t, int64_t, int64_t,
                                               int64_t, uint32_t);
template std::string affine_cigar<true>(nb::handle, nb::handle, int64_t, int64_t, int64_t,
                                        int64_t, uint32_t);
template std::string affine_cigar<false>(nb::handle, nb::handle, int64_t, int64_t, int64_t,
                                         int64_t, uint32_t);

QV_NAMESPACE_END
