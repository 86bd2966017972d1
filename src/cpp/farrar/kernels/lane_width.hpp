// Kernel lanes from the score itself.  The pair's width (from the loose
// bound (n + m) x the largest parameter) decides which `width` requests are
// refused; the kernels run on the narrowest lanes that a tight bound on the
// values they form proves safe, or (local kernels) first on narrower lanes
// with an overflow check, moving to the next width when it fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/config.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

// What a checked kernel returns when its lanes turned out too narrow (no
// local score is negative, so it is never a score).
inline constexpr int64_t kLaneOverflow = std::numeric_limits<int64_t>::min();

// Where a local kernel picks up the columns another one left: the first
// column to compute and the best H of the columns before it.
struct StripedResume {
    uint64_t first_column = 0;
    int64_t best = 0;
};

// Where a checked byte-lane run stopped, for another byte kernel of the
// same lanes to continue: `stopped` once filled, the column to continue
// from with the best so far, the H column left of it, and the vertical gap
// still owed to that column (`carry`, per lane in `carry_n`; affine only).
struct ByteHandover {
    bool stopped = false;
    StripedResume resume;
    const void *h = nullptr;
    bool carry = false;
    alignas(64) uint8_t carry_n[64] = {};
};

// The kernel widths to run: checked runs at first, 2 first, .. below
// `trusted`, then an unchecked run at `trusted`.
struct LanePlan {
    uint32_t first;
    uint32_t trusted;
};

namespace detail {

// The narrowest of 8, 16, 32, 64 whose signed range holds [low, high] with
// one value to spare below (the smallest value may stand for minus
// infinity); 128 when none does.
inline uint32_t lanes_holding(__int128 low, __int128 high) {
    for (uint32_t width = 8; width <= 64; width *= 2) {
        const __int128 top = (__int128(1) << (width - 1)) - 1;
        if (high <= top && low > -top - 1)
            return width;
    }
    return 128;
}

inline bool is_kernel_width(uint32_t width) {
    return width == 8 || width == 16 || width == 32 || width == 64;
}

}  // namespace detail

// Local kernels, gap scores of at most 0.  H lies in [0, best], best <= M
// min(n, m) with M = max(match, mismatch, 0), and every sum a kernel forms
// lies in [min(o + x, match, mismatch), best + M].  `width_floor` is the
// caller's explicit width (0: automatic), which the kernel lanes never go
// below; an explicit width is the pair's width, so only automatic widths
// narrow.  A width outside the four is kept so that the width switch
// raises its own message.
inline LanePlan local_lane_plan(uint32_t width, uint32_t width_floor, uint64_t query_len,
                                uint64_t target_len, int64_t match, int64_t mismatch,
                                int64_t gap_open, int64_t gap_extend) {
    if (width_floor != 0 || !detail::is_kernel_width(width))
        return {width, width};
    const __int128 step = std::max<int64_t>({match, mismatch, 0});
    const __int128 low = std::min<__int128>(
        {__int128(gap_open) + gap_extend, __int128(match), __int128(mismatch), 0});
    const __int128 best = step * __int128(std::min(query_len, target_len));
    const uint32_t trusted = std::min(width, detail::lanes_holding(low, best + step));
    const uint32_t first = std::min(trusted, detail::lanes_holding(low, 2 * step));
    return {first, trusted};
}

// The ceiling of a checked local run in T: the largest best H after which
// one more column cannot wrap.
template <class T>
T local_lane_ceiling(int64_t match, int64_t mismatch) {
    return T(int64_t(std::numeric_limits<T>::max()) - std::max<int64_t>({match, mismatch, 0}));
}

// Global kernels, any gap sign.  Every finite value is the score of an
// alignment of two prefixes (or a boundary value, which is one): with k
// aligned pairs of the k0 = min(n, m) possible and n + m - 2k gap symbols,
// each gap symbol scoring at most G = max(o, x, 0) (a run of r scores o +
// (r - 1) x <= r G), it is at most the larger of (n + m) G and k0 max(match,
// mismatch) + (n + m - 2 k0) G.  It is at least the score of the diagonal
// run followed by one gap, min(match, mismatch, 0) k0 + min(o, 0) + min(x,
// 0) max(n, m).  The sums the kernels form add at most a few parameters to
// these; the margins below cover them, and keep minus infinity (the
// smallest value of T) apart from every real value.
//
// `headroom` 2 asks for twice the range on both sides, which the global
// affine kernel's closed-form carry needs (its floor is half the type's
// minimum).
inline uint32_t global_trusted_width(uint32_t width, uint32_t width_floor, uint64_t query_len,
                                     uint64_t target_len, int64_t match, int64_t mismatch,
                                     int64_t gap_open, int64_t gap_extend, int headroom = 1) {
    if (width_floor != 0 || !detail::is_kernel_width(width))
        return width;
    const __int128 n = query_len, m = target_len;
    const __int128 k0 = std::min(n, m), total = n + m;
    const __int128 gap_top = std::max<int64_t>({gap_open, gap_extend, 0});
    const __int128 pair_top = std::max(match, mismatch);
    const __int128 pair_low = std::min<int64_t>({match, mismatch, 0});
    const __int128 step_top = std::max<int64_t>({match, mismatch, gap_open, gap_extend, 0});
    const __int128 step_low = std::min<int64_t>({match, mismatch, gap_open, gap_extend, 0});
    const __int128 high = std::max<__int128>(
        {total * gap_top, k0 * pair_top + (total - 2 * k0) * gap_top, 0});
    const __int128 low = pair_low * (k0 + 1) + 3 * std::min<__int128>(gap_open, 0) +
                         std::min<__int128>(gap_extend, 0) * (std::max(n, m) + 2);
    const uint32_t holding =
        detail::lanes_holding(headroom * (low + 3 * step_low), headroom * (high + 2 * step_top));
    // With headroom, a width too narrow for it is 0 rather than `width`.
    if (headroom != 1)
        return holding <= width ? holding : 0;
    return std::min(width, holding);
}

// The lanes the one-shot local road settles on (the plan's checked widths
// first, then the trusted one), for prepared objects: Build<T>::run(object,
// args..., checked) builds the state of T into the object and, when
// checked, keeps it only if one checked run shows its lanes hold the pair.
template <template <class> class Build, class Object, class... Args>
void build_on_local_lanes(Object &object, const char *message, const LanePlan &plan,
                          Args &&...args) {
    for (uint32_t width = plan.first; width < plan.trusted; width *= 2)
        if (by_score_width<Build>(width, message, object, args..., true))
            return;
    by_score_width<Build>(plan.trusted, message, object, args..., false);
}

// The score of the one-shot local road: Kernel<T>::run(args..., checked),
// checked at `first`, 2 `first`, .. below `trusted` until a run's lanes hold
// (it returns kLaneOverflow when they do not), then unchecked at `trusted`.
template <template <class> class Kernel, class... Args>
int64_t score_on_local_lanes(uint32_t first, uint32_t trusted, const char *message,
                             const Args &...args) {
    for (uint32_t width = first; width < trusted; width *= 2) {
        const int64_t score = by_score_width<Kernel>(width, message, args..., true);
        if (score != kLaneOverflow)
            return score;
    }
    return by_score_width<Kernel>(trusted, message, args..., false);
}

// The global road's width for a pair (global_trusted_width; `Pair` has
// width, width_floor, query and target), and whether it takes the
// closed-form carry (its headroom costs no wider lanes, no gap score above
// 0), as the one-pair global affine driver chooses them.
struct GlobalLanes {
    uint32_t width;
    bool closed;
};

template <class Pair>
GlobalLanes global_lanes(const Pair &pair, int64_t match, int64_t mismatch, int64_t gap_open,
                         int64_t gap_extend) {
    const uint32_t width =
        global_trusted_width(pair.width, pair.width_floor, pair.query.size(), pair.target.size(),
                             match, mismatch, gap_open, gap_extend);
    const bool closed =
        pair.width_floor == 0 && gap_open <= 0 && gap_extend <= 0 &&
        global_trusted_width(pair.width, 0, pair.query.size(), pair.target.size(), match,
                             mismatch, gap_open, gap_extend, 2) == width;
    return {width, closed};
}

QV_NAMESPACE_END
