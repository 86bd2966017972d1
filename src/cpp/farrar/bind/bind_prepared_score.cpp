// The one-target prepared score objects: builders, makers, visitors
// and their Python functions.  Preparing converts the inputs, picks the
// kernel width and builds the striped state once; each scoring call only
// runs the kernel of the held width on the object's own columns.
#include <Python.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/affine_scores.hpp"
#include "farrar/byte_ladder.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/kernels/local_biased_kernel.hpp"
#include "farrar/local_exact.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"
#include "farrar/bind/prepared_args.hpp"
#include "farrar/prepared_states.hpp"
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/prepared_rows.hpp"
#include "module/runtime.hpp"

#ifdef QV_PORTABLE_TIER
#include "farrar/packed_prepared.hpp"
#endif

QV_NAMESPACE_BEGIN

#ifdef QV_PORTABLE_TIER

// The portable build's objects: packed states at widths 8, 16 and 32, the
// scalar states at 64, on the lanes of each object's one-shot call.
namespace detail {
using PreparedSmithWatermanFarrarScore = PackedPreparedScore<SimdOps>;
using PreparedAffineScore = PackedPreparedAffineScore<SimdOps>;
}  // namespace detail

namespace farrar_fixed_kernel::detail {

using Score = ::quorvan::detail::PreparedSmithWatermanFarrarScore;
using AffineScore = ::quorvan::detail::PreparedAffineScore;

constexpr auto make_prepared_score = make_packed_prepared_score_on_lanes<SimdOps>;
constexpr auto make_local_prepared_affine_score = make_packed_local_prepared_affine_score<SimdOps>;
constexpr auto make_global_prepared_affine_score =
    make_packed_global_prepared_affine_score<SimdOps>;
constexpr auto local_linear_score_prepared = packed_local_linear_score_prepared<SimdOps>;
constexpr auto local_affine_score_prepared = packed_local_affine_score_prepared<SimdOps>;
constexpr auto global_affine_score_prepared = packed_global_affine_score_prepared<SimdOps>;

}  // namespace farrar_fixed_kernel::detail

#else

namespace farrar_fixed_kernel::detail {

using Score = PreparedScore<SimdOps>;
using AffineScore = PreparedAffineScore<SimdOps>;

namespace {

// Holds the state in the object, unless `checked` and the checked kernel
// (overflow(state)) finds that its lanes do not hold the pair.
template <class Object, class State, class Overflow>
bool hold_unless_overflow(Object &object, State &&state, bool checked, Overflow &&overflow) {
    if (checked && overflow(state))
        return false;
    object.assign(std::move(state));
    return true;
}

// Builds the state of T into the object.  With `checked` the state is
// first scored once on the checked kernel, and kept only when its lanes
// hold this pair: the lane choice of the one-shot call, made once, so every
// scoring call runs the unchecked kernel of the width that call would
// settle on.
template <class T>
struct LinearBuild {
    static bool run(Score &object, const PreparedPair &pair, int64_t match, int64_t mismatch,
                    int64_t gap, bool checked) {
        return hold_unless_overflow(
            object, prepare_farrar_local_linear<T, SimdOps>(pair, match, mismatch, gap), checked,
            [&](FarrarLinearState<T> &state) {
                return farrar_local_linear_kernel<T, SimdOps, true>(
                           state, local_lane_ceiling<T>(match, mismatch)) == kLaneOverflow;
            });
    }
};

template <class T>
struct LocalAffineBuild {
    static bool run(AffineScore &object, const PreparedPair &pair, int64_t match,
                    int64_t mismatch, int64_t gap_open, int64_t gap_extend, bool checked) {
        return hold_unless_overflow(
            object,
            prepare_farrar_affine<T, SimdOps>(pair, match, mismatch, gap_open, gap_extend),
            checked, [&](FarrarAffineState<T> &state) {
                return farrar_local_affine_kernel<T, SimdOps, true>(
                           state, state.column_offsets.data(), state.column_offsets.size(),
                           local_lane_ceiling<T>(match, mismatch)) == kLaneOverflow;
            });
    }
};

template <class T>
struct GlobalAffineBuild {
    static bool run(AffineScore &object, const PreparedPair &pair, int64_t match,
                    int64_t mismatch, int64_t gap_open, int64_t gap_extend, bool) {
        object.assign(prepare_farrar_global_affine<T, SimdOps>(pair, match, mismatch, gap_open,
                                                               gap_extend));
        return true;
    }
};

// Records the intake in the held state; the held width serves the global
// road in place when it is that road's width.
void keep_intake(AffineScore &object, const PreparedPair &pair, int64_t match, int64_t mismatch,
                 int64_t gap_open, int64_t gap_extend) {
    const GlobalLanes global = global_lanes(pair, match, mismatch, gap_open, gap_extend);
    object.visit([&](auto &state) {
        KeptIntake &kept = state.kept;
        kept.kept = true;
        // A byte-lane object's 8-bit slot holds no profile.
        kept.global_lanes = sizeof(state.gap_open) * 8 == global.width &&
                            !(sizeof(state.gap_open) == 1 && state.byte_lanes.has_value());
        kept.global_width = global.width;
        kept.closed_carry = kept.global_lanes && global.closed;
        kept.match = match;
        kept.mismatch = mismatch;
        kept.gap_open = gap_open;
        kept.gap_extend = gap_extend;
        kept.pair = pair;
    });
}

// Objects whose automatic local plan takes the byte ladder settle their
// lanes on it once, as the one-shot call does, and keep the states of the
// step that held the pair: the signed 8-bit state; the biased state alone
// (in `byte_lanes` of an 8-bit state without a profile); or the biased state
// and the 16-bit state it hands over to.  Each scoring call then runs those
// kernels, unchecked where the ladder proved the lanes hold the pair.  A
// call reruns the biased kernel from column 0 where the ladder continued
// the signed run: the same exact columns, so it stops before the same column.
struct PreparedByteLanes {
    BiasedByteState state;
    uint8_t ceiling = 0;
};

// Back to the columns prepare_biased_byte_state leaves.
void reset_biased_columns(BiasedByteState &state) {
    std::fill(state.h_prev.begin(), state.h_prev.end(), uint8_t(0));
    std::fill(state.h_cur.begin(), state.h_cur.end(), uint8_t(0));
    std::fill(state.e.begin(), state.e.end(), uint8_t(0));
}

template <bool affine>
void run_biased(PreparedByteLanes &bytes, BiasedRun &run) {
    reset_biased_columns(bytes.state);
    run_biased_local_kernel<UnsignedByteOps, affine>(bytes.state, run, bytes.ceiling);
}

// The 16-bit state's work columns set to the exact columns a stopped biased
// run left.
template <class State>
void hand_over_to_wide(const PreparedByteLanes &bytes, const BiasedRun &run, State &wide) {
    std::fill(wide.h_prev.begin(), wide.h_prev.end(), int16_t(0));
    std::fill(wide.e.begin(), wide.e.end(), int16_t(0));
    widen_biased_columns<int16_t, UnsignedByteOps::lanes>(bytes.state, run, wide.h_prev.data(),
                                                          wide.e.data(), wide.segments,
                                                          SimdOps<int16_t>::lanes);
}

// Settles the object on the byte ladder; returns the width the plan goes on
// from (0: settled, the object holds its lanes).
template <class Object, class Model>
uint32_t settle_byte_lanes(Object &object, const Model &model, const PreparedPair &pair,
                           const LanePlan &plan) {
    typename Model::template State<int8_t> narrow;
    PreparedByteLanes bytes;
    typename Model::template State<int16_t> wide;
    const ByteLadderEnd end =
        run_byte_ladder<SimdOps, UnsignedByteOps>(model, pair, plan, narrow, bytes.state, wide);
    bytes.ceiling = biased_lane_ceiling(model.match, model.mismatch);
    switch (end.step) {
        case ByteStep::known:
            return plan.first;  // the plan's first state knows the score
        case ByteStep::wider:
            return 32;
        case ByteStep::signed8:
            object.assign(std::move(narrow));
            return 0;
        case ByteStep::biased: {
            typename Model::template State<int8_t> held;
            held.byte_lanes = std::move(bytes);
            object.assign(std::move(held));
            return 0;
        }
        case ByteStep::resumed:
            wide.byte_lanes = std::move(bytes);
            object.assign(std::move(wide));
            return 0;
    }
    return plan.first;
}

// A scoring call on an object that keeps byte lanes: the biased run, and
// for a 16-bit state the rest of the pair from the column where it stops.
template <bool affine, class State>
int64_t score_on_byte_lanes(PreparedByteLanes &bytes, State &state) {
    BiasedRun run;
    run_biased<affine>(bytes, run);
    if constexpr (std::is_same_v<decltype(state.profile), AlignedVector<int16_t>>) {
        if (run.score != kLaneOverflow)
            return run.score;
        hand_over_to_wide(bytes, run, state);
        if constexpr (affine)
            return farrar_local_affine_kernel<int16_t, SimdOps>(
                state, state.column_offsets.data(), state.column_offsets.size(),
                std::numeric_limits<int16_t>::max(), &run.resume);
        else
            return farrar_local_linear_kernel<int16_t, SimdOps>(
                state, std::numeric_limits<int16_t>::max(), &run.resume);
    }
    return run.score;
}

}  // namespace

// The striped recurrence is exact for linear gaps of at most 0 (any
// mismatch sign: padding lanes hold min(mismatch, 0)); a positive gap stores
// the pair's exact score as the known score, so the kernel returns it.
Score make_prepared_score(const PreparedPair &pair, int64_t match, int64_t mismatch,
                          int64_t gap) {
    constexpr const char *message = "unsupported Farrar score width";
    Score object;
    if (gap > 0) {
        by_score_width<LinearBuild>(pair.width, message, object, pair, match, mismatch, gap,
                                    false);
        const int64_t exact = diagonal_local_score_prepared(pair, match, mismatch, gap);
        object.visit([exact](auto &state) {
            state.known_score = exact;
            state.known = true;
        });
        return object;
    }
    LanePlan plan = local_lane_plan(pair.width, pair.width_floor, pair.query.size(),
                                    pair.target.size(), match, mismatch, gap, gap);
    if (biased_lanes_apply(plan, pair.width_floor, match, mismatch)) {
        plan.first = settle_byte_lanes(object, LinearLadder{match, mismatch, gap}, pair, plan);
        if (plan.first == 0)
            return object;
    }
    build_on_local_lanes<LinearBuild>(object, message, plan, pair, match, mismatch, gap);
    return object;
}

// Gap scores of at most 0: the lanes of the one-shot local road.  A
// positive gap score scores locally on the exact road of the kept pair, so
// the held state is the global road's.
AffineScore make_local_prepared_affine_score(const PreparedPair &pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend) {
    constexpr const char *message = "unsupported affine Farrar score width";
    AffineScore object;
    if (gap_open > 0 || gap_extend > 0)
        by_score_width<LocalAffineBuild>(
            global_lanes(pair, match, mismatch, gap_open, gap_extend).width, message, object,
            pair, match, mismatch, gap_open, gap_extend, false);
    else {
        LanePlan plan = local_lane_plan(pair.width, pair.width_floor, pair.query.size(),
                                        pair.target.size(), match, mismatch, gap_open,
                                        gap_extend);
        if (biased_lanes_apply(plan, pair.width_floor, match, mismatch))
            plan.first = settle_byte_lanes(
                object, AffineLadder{match, mismatch, gap_open, gap_extend}, pair, plan);
        if (plan.first != 0)
            build_on_local_lanes<LocalAffineBuild>(object, message, plan, pair, match, mismatch,
                                                   gap_open, gap_extend);
    }
    keep_intake(object, pair, match, mismatch, gap_open, gap_extend);
    return object;
}

AffineScore make_global_prepared_affine_score(const PreparedPair &pair, int64_t match,
                                              int64_t mismatch, int64_t gap_open,
                                              int64_t gap_extend) {
    AffineScore object;
    by_score_width<GlobalAffineBuild>(
        global_lanes(pair, match, mismatch, gap_open, gap_extend).width,
        "unsupported affine Farrar score width", object, pair, match, mismatch, gap_open,
        gap_extend, false);
    keep_intake(object, pair, match, mismatch, gap_open, gap_extend);
    return object;
}

int64_t local_linear_score_prepared(Score &object) {
    return object.visit([](auto &state) -> int64_t {
        using T = decltype(state.gap);
        if constexpr (sizeof(T) <= 2)
            if (auto *bytes = std::any_cast<PreparedByteLanes>(&state.byte_lanes))
                return score_on_byte_lanes<false>(*bytes, state);
        return farrar_local_linear_kernel<T, SimdOps>(state);
    });
}

// A kept intake answers as the one-shot calls do: the exact road of the
// kept pair for a positive gap score, else the unchecked kernel on the held
// lanes (the local road's, or the global road's, which are never narrower).
int64_t local_affine_score_prepared(AffineScore &object) {
    return object.visit([](auto &state) -> int64_t {
        using T = decltype(state.gap_open);
        const KeptIntake &kept = state.kept;
        if (kept.kept && (kept.gap_open > 0 || kept.gap_extend > 0))
            return gotoh_local_score_prepared(kept.pair, kept.match, kept.mismatch,
                                              kept.gap_open, kept.gap_extend);
        if (!kept.kept && (state.gap_open > 0 || state.gap_extend > 0))
            return gotoh_local_score<T>(state.exact_query.data(), state.exact_query.size(),
                                        state.exact_target.data(), state.exact_target.size(),
                                        state.exact_match, state.exact_mismatch,
                                        state.gap_open, state.gap_extend);
        if constexpr (sizeof(T) <= 2)
            if (auto *bytes = std::any_cast<PreparedByteLanes>(&state.byte_lanes))
                return score_on_byte_lanes<true>(*bytes, state);
        return farrar_local_affine_kernel<T, SimdOps>(state, state.column_offsets.data(),
                                                      state.column_offsets.size());
    });
}

// A kept intake whose held lanes are not the global road's (a local object
// on narrower lanes) runs the one-shot global road on the kept pair.
int64_t global_affine_score_prepared(AffineScore &object) {
    return object.visit([](auto &state) -> int64_t {
        using T = decltype(state.gap_open);
        const KeptIntake &kept = state.kept;
        if (kept.kept && !kept.global_lanes)
            return farrar_global_affine_score_by_width(kept.pair, kept.match, kept.mismatch,
                                                       kept.gap_open, kept.gap_extend);
        if (kept.closed_carry)
            return farrar_global_affine_kernel<T, SimdOps, true>(state);
        return farrar_global_affine_kernel<T, SimdOps>(state);
    });
}

}  // namespace farrar_fixed_kernel::detail

#endif

void raise_linear_gaps_required() {
    raise_value_error(
        "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
        "gap_extend_score must match");
}

namespace fk = farrar_fixed_kernel::detail;

namespace {

constexpr NamedRow kRows[] = {
    {"_PreparedSmithWatermanFarrarScore", def_prepared_class<fk::Score>},
    {"_prepare_smith_waterman_farrar_score", def_prepare<fk::make_prepared_score>},
    {"_smith_waterman_farrar_score_prepared",
     def_score_prepared<fk::local_linear_score_prepared>},
    {"_PreparedAffineScore", def_prepared_class<fk::AffineScore>},
    {"_prepare_smith_waterman_affine_score",
     def_prepare<fk::make_local_prepared_affine_score>},
    {"_smith_waterman_affine_score_prepared",
     def_score_prepared<fk::local_affine_score_prepared>},
    {"_prepare_smith_waterman_affine_farrar_score",
     def_prepare<fk::make_local_prepared_affine_score>},
    {"_smith_waterman_affine_farrar_score_prepared",
     def_score_prepared<fk::local_affine_score_prepared>},
    {"_prepare_needleman_wunsch_affine_score",
     def_prepare<fk::make_global_prepared_affine_score>},
    {"_needleman_wunsch_affine_score_prepared",
     def_score_prepared<fk::global_affine_score_prepared>},
};

}  // namespace

void bind_prepared_scores(nb::module_ &m) { register_rows(m, kRows); }

#ifdef QV_TEST_HOOKS
// Deep copies handed to Python as new instances, so the tests can score a
// copy and its source independently.
void bind_prepared_score_test_hooks(nb::module_ &m) {
    m.def("_test_copy_prepared_score", [](const fk::Score &s) { return fk::Score(s); });
    m.def("_test_copy_prepared_affine_score",
          [](const fk::AffineScore &s) { return fk::AffineScore(s); });
}
#endif

QV_NAMESPACE_END
