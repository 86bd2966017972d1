// Width drivers of the masked striped local traceback for this build's
// vector operations, and the linear local routes that choose it.  A build
// whose backend routes its linear local tracebacks elsewhere instantiates
// no masked kernel: its width drivers only refuse.
#include "traceback/masked_local_path.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "traceback/local_linear_box.hpp"
#include "traceback/masked_local.hpp"
#include "traceback/profile_path.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

// These texts reach by_score_width, which presumably raises with them when pair.width has no
// kernel; the CIGAR driver and the two path drivers carry different texts.
constexpr const char *kBoxWidthMessage = "unsupported profile traceback width";
constexpr const char *kCigarWidthMessage = "unsupported masked linear SW CIGAR width";
constexpr const char *kPathWidthMessage = "unsupported masked linear SW traceback width";

// A compile-time constant: when the backend does not route linear local tracebacks to the masked
// kernel, masked_by_width compiles only its refusing branch, and masked_local_traceback_route
// always answers false.
constexpr bool kMaskedRoute =
    BackendTraits::local_linear_traceback == LocalLinearTraceback::masked;

// The matrices from which the end-cell road costs less than the full one
// (measured on similar DNA): its end pass runs at the cost of about a score
// pass, against the masked traceback's 2 to 4 bits a cell (from 2^21 cells)
// or the profile traceback's anti-diagonal vectors (from 2^24 cells).  The
// portable build's end pass on packed lanes costs more than its full
// matrix: never.
constexpr uint64_t kBoxRoadCells = kPortableTier ? UINT64_MAX
                                   : kMaskedRoute ? uint64_t(1) << 21
                                                  : uint64_t(1) << 24;

// The masked fill and its correction-pass stop rule are stated for g <= 0, so a positive gap is
// rejected before any buffer is sized.
void require_non_positive_gap(int64_t gap) {
    if (gap > 0)
        throw std::logic_error("masked local traceback needs a gap score of at most 0");
}

// Marked noreturn so that the non-masked branch of masked_by_width needs no return value of the
// deduced type.
[[noreturn]] void refuse_masked_route() {
    throw std::logic_error("this build has no masked local traceback");
}

// Each Entry wrapper gives a templated kernel the single static run(pair, match, mismatch, gap)
// shape that by_score_width instantiates once per lane type T.
template <class T>
struct MaskedCigar {
    static std::string run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                           int64_t gap) {
        return masked_local_traceback_cigar<T, SimdOps>(pair, match, mismatch, gap);
    }
};

template <class T>
struct MaskedTrace {
    static TracePath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                         int64_t gap) {
        return masked_local_traceback<T, SimdOps>(pair, match, mismatch, gap);
    }
};

template <class T>
struct MaskedPathInfo {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap) {
        return masked_local_traceback_record<T, SimdOps, AlignmentPath>(pair, match, mismatch,
                                                                        gap);
    }
};

template <class T>
struct LocalBox {
    static std::optional<AlignmentPath> run(const PreparedPair &pair, int64_t match,
                                            int64_t mismatch, int64_t gap) {
        // The scores are narrowed to T here; the box routine's own empty result passes through as
        // no value.
        return linear_box::local_linear_box<T, TracebackOps, SimdOps>(
            pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
            T(match), T(mismatch), T(gap));
    }
};

template <class T>
struct BoxRoute {
    static std::optional<LinearBoxRoute> run(const PreparedPair &pair, int64_t match,
                                             int64_t mismatch, int64_t gap) {
        const uint64_t n = pair.query.size(), m = pair.target.size();
        const std::optional<linear_box::BoxPlan> plan = linear_box::box_plan<T, SimdOps>(
            pair.query.data(), n, pair.target.data(), m, T(match), T(mismatch), T(gap));
        // No plan, or a plan that does not save over the full n x m matrix, means the full matrix
        // serves, so no route is reported.
        if (!plan || !plan->saves(n, m))
            return std::nullopt;
        // bn and bm are the box's height and width, and the band is clipped to the diagonals j - i
        // that exist in the box. For example, a 10 x 20 box with band [-50, 100] reports [-10,
        // 20].
        const int64_t bn = int64_t(plan->end_i - plan->top), bm = int64_t(plan->end_j - plan->left);
        return LinearBoxRoute{plan->end_i, plan->end_j, plan->top, plan->left,
                              std::max(plan->band.low, -bn), std::min(plan->band.high, bm)};
    }
};

template <class T>
struct TradeBox {
    static std::optional<std::string> run(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
        return linear_box::trade_window_cigar<T, TracebackOps, SimdOps>(
            pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
            T(match), T(mismatch), T(gap));
    }
};

// Whether the end-cell road may serve the pair: not for a positive gap, an
// empty side or fewer than affine_traceback::kEndBoxCells cells, nor,
// unless any_size, where it does not pay (fewer than kBoxRoadCells cells,
// linear_box::box_road_pays).  A matrix out of reach raises as the full
// matrix would, before any pass runs.
bool box_road_applies(const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap,
                      bool any_size) {
    // The shortcut order means direction_bytes runs only for a non-positive gap and two non-empty
    // sides.
    const uint64_t n = pair.query.size(), m = pair.target.size();
    if (gap > 0 || n == 0 || m == 0 ||
        affine_traceback::direction_bytes(n, m) < affine_traceback::kEndBoxCells)
        return false;
    // (n + 1) * (m + 1) counts the cells including the zero row and column. For example, n = m =
    // 1023 gives 2^20, below the masked route's 2^21, so the pair is declined unless any_size.
    // With any_size, both the threshold and box_road_pays are skipped.
    return any_size || ((n + 1) * (m + 1) >= kBoxRoadCells &&
                        linear_box::box_road_pays(pair.query.data(), n, pair.target.data(), m,
                                                  match, mismatch, gap));
}

// The kernel Entry<T> of the pair's width once the route and the gap have
// passed their checks.
template <template <class> class Entry>
auto masked_by_width(const char *message, const PreparedPair &pair, int64_t match,
                     int64_t mismatch, int64_t gap)
    -> decltype(Entry<int8_t>::run(pair, match, mismatch, gap)) {
    // Under if constexpr, a non-masked build never instantiates the masked kernels for any width.
    // The gap check comes before the width dispatch, so a positive gap raises logic_error even at
    // an unsupported width.
    if constexpr (kMaskedRoute) {
        require_non_positive_gap(gap);
        return by_score_width<Entry>(pair.width, message, pair, match, mismatch, gap);
    } else {
        refuse_masked_route();
    }
}

}  // namespace

// The three drivers differ only in their Entry wrapper and width message; masked_by_width applies
// the route and gap checks to all three.
std::string masked_local_traceback_cigar_by_width(const PreparedPair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap) {
    return masked_by_width<MaskedCigar>(kCigarWidthMessage, pair, match, mismatch, gap);
}

TracePath masked_local_traceback_by_width(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
    return masked_by_width<MaskedTrace>(kPathWidthMessage, pair, match, mismatch, gap);
}

AlignmentPath masked_local_path_info_by_width(const PreparedPair &pair, int64_t match,
                                              int64_t mismatch, int64_t gap) {
    return masked_by_width<MaskedPathInfo>(kPathWidthMessage, pair, match, mismatch, gap);
}

// False for a positive gap or on a non-masked build; callers then take the profile traceback.
bool masked_local_traceback_route(int64_t gap) {
    return gap <= 0 && kMaskedRoute;
}

std::optional<AlignmentPath> local_linear_box_path(const PreparedPair &pair, int64_t match,
                                                   int64_t mismatch, int64_t gap,
                                                   bool any_size) {
    // A declined road returns before the width dispatch, so an unsupported width is not reported
    // when the road would not serve.
    if (!box_road_applies(pair, match, mismatch, gap, any_size))
        return std::nullopt;
    return by_score_width<LocalBox>(pair.width, kBoxWidthMessage, pair, match, mismatch, gap);
}

std::optional<std::string> local_linear_trade_box_cigar(const PreparedPair &pair,
                                                        int64_t match, int64_t mismatch,
                                                        int64_t gap, bool any_pair) {
    // On the portable tier only a test caller with any_pair takes this road.
    if (kPortableTier && !any_pair)
        return std::nullopt;
    // any_size = true drops only the kBoxRoadCells minimum; box_road_pays is still required unless
    // any_pair. So this road has no cell threshold beyond kEndBoxCells, unlike
    // local_linear_box_path.
    if (!box_road_applies(pair, match, mismatch, gap, true) ||
        (!any_pair && !linear_box::box_road_pays(pair.query.data(), pair.query.size(),
                                                 pair.target.data(), pair.target.size(),
                                                 match, mismatch, gap)))
        return std::nullopt;
    return by_score_width<TradeBox>(pair.width, kBoxWidthMessage, pair, match, mismatch, gap);
}

std::optional<LinearBoxRoute> local_linear_box_route(const PreparedPair &pair, int64_t match,
                                                     int64_t mismatch, int64_t gap) {
    // Tested at any size above kEndBoxCells, so the reported route may exist where
    // local_linear_box_path would still decline the pair.
    if (!box_road_applies(pair, match, mismatch, gap, true))
        return std::nullopt;
    return by_score_width<BoxRoute>(pair.width, kBoxWidthMessage, pair, match, mismatch, gap);
}

AlignmentPath local_linear_full_path_info(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
    // Off the masked route, the profile traceback serves the full matrix.
    if (!masked_local_traceback_route(gap))
        return local_profile_path_by_width(pair, match, mismatch, gap);
    return masked_local_path_info_by_width(pair, match, mismatch, gap);
}

AlignmentPath local_linear_path_info(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap, uint32_t width) {
    // A positive gap goes to the profile path before any pair is prepared here, because the
    // end-cell road and the masked kernel both need g <= 0.
    if (gap > 0)
        return local_linear_profile_path(query, target, match, mismatch, gap, width);
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    // The end-cell road is tried first; the full matrix runs only where the road gives no value.
    if (std::optional<AlignmentPath> path = local_linear_box_path(pair, match, mismatch, gap))
        return std::move(*path);
    return local_linear_full_path_info(pair, match, mismatch, gap);
}

std::string local_linear_cigar(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap, uint32_t width) {
    // The pair is prepared even for g > 0. In that case box_road_applies declines and
    // masked_local_traceback_route is false, so the profile CIGAR serves.
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    // Moving the CIGAR out of the discarded path avoids copying its text.
    if (std::optional<AlignmentPath> path = local_linear_box_path(pair, match, mismatch, gap))
        return std::move(path->cigar);
    if (!masked_local_traceback_route(gap))
        return local_profile_cigar_by_width(pair, match, mismatch, gap);
    return masked_local_traceback_cigar_by_width(pair, match, mismatch, gap);
}

QV_NAMESPACE_END
