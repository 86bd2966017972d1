// The portable build's prepared score objects: at kernel widths 8, 16 and
// 32 the striped states laid out for packed words, at width 64 (never
// packed) a copy of the prepared pair with the unnarrowed scores for the
// scalar recurrences.  Each object is the same width-tagged union as the
// vector builds' (index 0 to 3, 255 valueless, the same move, copy and
// destruction rules), over a state template that switches at 64.
//
// Include the backend header first: the builders take its word-width
// messages, and Ops is its SimdOps (or a test's).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/closed_form.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"
#include "farrar/prepared_states.hpp"
#include "farrar/kernels/scalar_affine.hpp"
#include "farrar/kernels/scalar_linear.hpp"
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"

QV_NAMESPACE_BEGIN

// The packed states are the striped states built with the packed words'
// lane count: the profile and columns are arrays of T that the kernels read
// a word (8, 4 or 2 lanes) at a time.
template <class T>
using PackedLinearState = FarrarLinearState<T>;
template <class T>
using PackedAffineState = FarrarAffineState<T>;

// Kernel width 64 of the linear object: `pair` keeps both sides' channel
// ids, so each scoring call can try the closed form and then the scalar
// recurrence.
struct ScalarScoreState {
    PreparedPair pair;
    int64_t match = 0;
    int64_t mismatch = 0;
    int64_t gap = 0;
};

// Kernel width 64 of the affine object.
struct ScalarAffineScoreState {
    PreparedPair pair;
    int64_t match = 0;
    int64_t mismatch = 0;
    int64_t gap_open = 0;
    int64_t gap_extend = 0;
};

namespace detail {

template <class T>
struct PackedOrScalar {
    using linear = PackedLinearState<T>;
    using affine = PackedAffineState<T>;
};
template <>
struct PackedOrScalar<int64_t> {
    using linear = ScalarScoreState;
    using affine = ScalarAffineScoreState;
};

}  // namespace detail

template <class T>
using PackedScoreState = typename detail::PackedOrScalar<T>::linear;
template <class T>
using PackedAffineScoreState = typename detail::PackedOrScalar<T>::affine;

template <template <class> class Ops>
using PackedPreparedScore = farrar_fixed_kernel::detail::WidthTaggedState<PackedScoreState, Ops>;
template <template <class> class Ops>
using PackedPreparedAffineScore =
    farrar_fixed_kernel::detail::WidthTaggedState<PackedAffineScoreState, Ops>;

// The affine state of one pair in the packed layout (no boundary cache:
// global scoring computes the first column on every run).
template <class T, template <class> class Ops, class Pair>
PackedAffineState<T> build_packed_affine_state(const Pair &pair, int64_t match, int64_t mismatch,
                                               int64_t gap_open, int64_t gap_extend) {
    return prepare_farrar_affine<T, Ops>(pair, match, mismatch, gap_open, gap_extend);
}

// h_prev and e set to the column before the first target position: H(p, -1)
// and E(p, 0) at each query position's slot, the type minimum in tail lanes.
template <class T, template <class> class Ops>
void reset_packed_global_affine_boundary(PackedAffineState<T> &state) {
    reset_global_affine_boundary<T, Ops>(state);
}

// The global score of a packed state by the variant rule (square, unpadded,
// padded).
template <class T, template <class> class Ops>
int64_t run_packed_global_affine_kernel(PackedAffineState<T> &state) {
    return farrar_global_affine_kernel<T, Ops>(state);
}

namespace detail {

inline PreparedPair scalar_pair_copy(const PreparedPair &pair) {
    PreparedPair copy = pair;
    copy.width = 64;
    return copy;
}

// The exact local linear score of channel ids in cells of T: the closed
// form, else the scalar recurrence.
template <class T>
struct ScalarLocalLinear {
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap) {
        return closed_form_or_scalar_local_linear<T>(pair, match, mismatch, gap);
    }
};

// The object of one width: packed states below 64 bits, the scalar state at
// 64, as the portable one-pair drivers take it.  `checked` (the one-shot
// local roads' lane choice, see build_on_local_lanes): keep the state only
// if one checked run shows its lanes hold the pair, false when they do not.
// A positive gap score (never checked) keeps what exact local scoring needs.
template <template <class> class Ops>
struct PackedLinearLanes {
    template <class T>
    struct At {
        static bool run(PackedPreparedScore<Ops> &object, const PreparedPair &pair,
                        int64_t match, int64_t mismatch, int64_t gap, bool checked) {
            if constexpr (std::is_same_v<T, int64_t>) {
                object.template assign<T>(ScalarScoreState{scalar_pair_copy(pair), match,
                                                           mismatch, gap});
            } else if (gap > 0) {
                // The striped recurrence is exact for gaps of at most 0: a
                // positive gap keeps the pair's exact score and no profile.
                PackedLinearState<T> state;
                state.gap = T(gap);
                state.query_len = pair.query.size();
                state.target_len = pair.target.size();
                state.known_score =
                    closed_form_or_scalar_local_linear<T>(pair, match, mismatch, gap);
                state.known = true;
                leave_without_profile(state);
                object.template assign<T>(std::move(state));
            } else {
                PackedLinearState<T> state =
                    prepare_farrar_local_linear<T, Ops>(pair, match, mismatch, gap);
                if (checked && farrar_local_linear_kernel<T, Ops, true>(
                                   state, local_lane_ceiling<T>(match, mismatch)) ==
                                   kLaneOverflow)
                    return false;
                object.template assign<T>(std::move(state));
            }
            return true;
        }
    };
};

template <template <class> class Ops>
struct PackedAffineLanes {
    template <class T>
    struct At {
        static bool run(PackedPreparedAffineScore<Ops> &object, const PreparedPair &pair,
                        int64_t match, int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                        bool checked) {
            if constexpr (std::is_same_v<T, int64_t>) {
                object.template assign<T>(ScalarAffineScoreState{
                    scalar_pair_copy(pair), match, mismatch, gap_open, gap_extend});
            } else {
                PackedAffineState<T> state = build_packed_affine_state<T, Ops>(
                    pair, match, mismatch, gap_open, gap_extend);
                // A positive gap score: the striped local recurrence is not
                // exact there, so local scoring runs Gotoh on the ids.
                if (gap_open > 0 || gap_extend > 0) {
                    state.exact_query = pair.query;
                    state.exact_target = pair.target;
                    state.exact_match = T(match);
                    state.exact_mismatch = T(mismatch);
                }
                if (checked && farrar_local_affine_kernel<T, Ops, true>(
                                   state, state.column_offsets.data(),
                                   state.column_offsets.size(),
                                   local_lane_ceiling<T>(match, mismatch)) == kLaneOverflow)
                    return false;
                object.template assign<T>(std::move(state));
            }
            return true;
        }
    };
};

}  // namespace detail

// RuntimeError "unsupported Farrar score width" for a pair width other than
// 8, 16, 32, 64.
template <template <class> class Ops>
PackedPreparedScore<Ops> make_packed_prepared_score(const PreparedPair &pair, int64_t match,
                                                    int64_t mismatch, int64_t gap) {
    PackedPreparedScore<Ops> object;
    by_score_width<detail::PackedLinearLanes<Ops>::template At>(
        pair.width, "unsupported Farrar score width", object, pair, match, mismatch, gap, false);
    return object;
}

// One object for local and global scoring alike; the boundary cache stays
// empty.  RuntimeError "unsupported TIERD affine score width" for a pair
// width other than 8, 16, 32, 64.
template <template <class> class Ops>
PackedPreparedAffineScore<Ops> make_packed_prepared_affine_score(const PreparedPair &pair,
                                                                 int64_t match, int64_t mismatch,
                                                                 int64_t gap_open,
                                                                 int64_t gap_extend) {
    PackedPreparedAffineScore<Ops> object;
    by_score_width<detail::PackedAffineLanes<Ops>::template At>(
        pair.width, kPackedAffineWidthError, object, pair, match, mismatch, gap_open,
        gap_extend, false);
    return object;
}

namespace detail {

// The one-pair global road on a kept pair, at the global road's width: a
// packed state built for the call, or the scalar recurrence at 64.
template <template <class> class Ops>
struct PackedGlobalOnKeptPair {
    template <class T>
    struct At {
        static int64_t run(const KeptIntake &kept, bool closed) {
            if constexpr (std::is_same_v<T, int64_t>) {
                return scalar_global_affine_score(kept.pair, kept.match, kept.mismatch,
                                                  kept.gap_open, kept.gap_extend);
            } else {
                PackedAffineState<T> state = build_packed_affine_state<T, Ops>(
                    kept.pair, kept.match, kept.mismatch, kept.gap_open, kept.gap_extend);
                if (closed)
                    return farrar_global_affine_kernel<T, Ops, true>(state);
                return farrar_global_affine_kernel<T, Ops>(state);
            }
        }
    };
};

template <template <class> class Ops>
void keep_packed_intake(PackedPreparedAffineScore<Ops> &object, const PreparedPair &pair,
                        int64_t match, int64_t mismatch, int64_t gap_open,
                        int64_t gap_extend) {
    const GlobalLanes global = global_lanes(pair, match, mismatch, gap_open, gap_extend);
    object.visit([&](auto &state) {
        using S = std::remove_reference_t<decltype(state)>;
        if constexpr (!std::is_same_v<S, ScalarAffineScoreState>) {
            KeptIntake &kept = state.kept;
            kept.kept = true;
            kept.global_lanes = sizeof(state.gap_open) * 8 == global.width;
            kept.closed_carry = kept.global_lanes && global.closed;
            kept.global_width = global.width;
            kept.match = match;
            kept.mismatch = mismatch;
            kept.gap_open = gap_open;
            kept.gap_extend = gap_extend;
            kept.pair = pair;
        }
    });
}

}  // namespace detail

// The Python preparers' builders: the lanes of each object's one-shot call
// for gap scores of at most 0 (a positive gap score keeps the intake's
// width, as make_packed_prepared_score and make_packed_prepared_affine_score
// build it).  The local affine object runs the one-shot global road on its
// kept pair where its local lanes are not the global road's; the global
// object's lanes (never narrower than the local road's) serve both.
template <template <class> class Ops>
PackedPreparedScore<Ops> make_packed_prepared_score_on_lanes(const PreparedPair &pair,
                                                             int64_t match, int64_t mismatch,
                                                             int64_t gap) {
    if (gap > 0)
        return make_packed_prepared_score<Ops>(pair, match, mismatch, gap);
    PackedPreparedScore<Ops> object;
    build_on_local_lanes<detail::PackedLinearLanes<Ops>::template At>(
        object, "unsupported Farrar score width",
        local_lane_plan(pair.width, pair.width_floor, pair.query.size(), pair.target.size(),
                        match, mismatch, gap, gap),
        pair, match, mismatch, gap);
    return object;
}

namespace detail {

// The affine object on the lanes of the local (`local`) or the global
// one-shot road, its intake kept for the other road.
template <template <class> class Ops, bool local>
PackedPreparedAffineScore<Ops> packed_prepared_affine_score_on_lanes(
    const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap_open,
    int64_t gap_extend) {
    if (gap_open > 0 || gap_extend > 0)
        return make_packed_prepared_affine_score<Ops>(pair, match, mismatch, gap_open,
                                                      gap_extend);
    PackedPreparedAffineScore<Ops> object;
    if constexpr (local)
        build_on_local_lanes<PackedAffineLanes<Ops>::template At>(
            object, kPackedAffineWidthError,
            local_lane_plan(pair.width, pair.width_floor, pair.query.size(), pair.target.size(),
                            match, mismatch, gap_open, gap_extend),
            pair, match, mismatch, gap_open, gap_extend);
    else
        by_score_width<PackedAffineLanes<Ops>::template At>(
            global_lanes(pair, match, mismatch, gap_open, gap_extend).width,
            kPackedAffineWidthError, object, pair, match, mismatch, gap_open, gap_extend, false);
    keep_packed_intake<Ops>(object, pair, match, mismatch, gap_open, gap_extend);
    return object;
}

}  // namespace detail

template <template <class> class Ops>
PackedPreparedAffineScore<Ops> make_packed_local_prepared_affine_score(
    const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap_open,
    int64_t gap_extend) {
    return detail::packed_prepared_affine_score_on_lanes<Ops, true>(pair, match, mismatch,
                                                                    gap_open, gap_extend);
}

template <template <class> class Ops>
PackedPreparedAffineScore<Ops> make_packed_global_prepared_affine_score(
    const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap_open,
    int64_t gap_extend) {
    return detail::packed_prepared_affine_score_on_lanes<Ops, false>(pair, match, mismatch,
                                                                     gap_open, gap_extend);
}

// Scoring visitors; a valueless object raises the valueless-variant error.

template <template <class> class Ops>
int64_t packed_local_linear_score_prepared(PackedPreparedScore<Ops> &object) {
    return object.visit([](auto &state) -> int64_t {
        using S = std::remove_reference_t<decltype(state)>;
        if constexpr (std::is_same_v<S, ScalarScoreState>) {
            return by_score_width<detail::ScalarLocalLinear>(state.pair.width,
                                                             "unsupported Farrar score width",
                                                             state.pair, state.match,
                                                             state.mismatch, state.gap);
        } else {
            using T = decltype(state.gap);
            return farrar_local_linear_kernel<T, Ops>(state);
        }
    });
}

template <template <class> class Ops>
int64_t packed_local_affine_score_prepared(PackedPreparedAffineScore<Ops> &object) {
    return object.visit([](auto &state) -> int64_t {
        using S = std::remove_reference_t<decltype(state)>;
        if constexpr (std::is_same_v<S, ScalarAffineScoreState>) {
            return scalar_local_affine_score(state.pair, state.match, state.mismatch,
                                             state.gap_open, state.gap_extend);
        } else {
            using T = decltype(state.gap_open);
            if (state.gap_open > 0 || state.gap_extend > 0)
                return gotoh_local_score<T>(state.exact_query.data(), state.exact_query.size(),
                                            state.exact_target.data(),
                                            state.exact_target.size(), state.exact_match,
                                            state.exact_mismatch, state.gap_open,
                                            state.gap_extend);
            return farrar_local_affine_kernel<T, Ops>(state, state.column_offsets.data(),
                                                      state.column_offsets.size());
        }
    });
}

template <template <class> class Ops>
int64_t packed_global_affine_score_prepared(PackedPreparedAffineScore<Ops> &object) {
    return object.visit([](auto &state) -> int64_t {
        using S = std::remove_reference_t<decltype(state)>;
        if constexpr (std::is_same_v<S, ScalarAffineScoreState>) {
            return scalar_global_affine_score(state.pair, state.match, state.mismatch,
                                              state.gap_open, state.gap_extend);
        } else {
            using T = decltype(state.gap_open);
            const KeptIntake &kept = state.kept;
            if (kept.kept && !kept.global_lanes)
                return by_score_width<detail::PackedGlobalOnKeptPair<Ops>::template At>(
                    kept.global_width, kPackedAffineWidthError, kept,
                    global_lanes(kept.pair, kept.match, kept.mismatch, kept.gap_open,
                                 kept.gap_extend)
                        .closed);
            if (kept.closed_carry)
                return farrar_global_affine_kernel<T, Ops, true>(state);
            return run_packed_global_affine_kernel<T, Ops>(state);
        }
    });
}

QV_NAMESPACE_END
