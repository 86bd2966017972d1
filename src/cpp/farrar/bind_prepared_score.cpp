// The one-target prepared score objects: builders, constructors, visitors
// and their Python functions.  Preparing converts the inputs, picks the
// kernel width and builds the striped state once; each scoring call only
// runs the kernel of the held width on the object's own columns.
#include <Python.h>

#include <cstdint>
#include <tuple>

#include QV_BACKEND_HEADER
#include "farrar/affine_scores.hpp"
#include "farrar/affine_state.hpp"
#include "farrar/global_affine_kernel.hpp"
#include "farrar/global_affine_state.hpp"
#include "farrar/gotoh.hpp"
#include "farrar/lane_width.hpp"
#include "farrar/linear_state.hpp"
#include "farrar/local_affine_kernel.hpp"
#include "farrar/local_exact.hpp"
#include "farrar/local_linear_kernel.hpp"
#include "farrar/prepared_args.hpp"
#include "farrar/prepared_states.hpp"
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

#ifdef QV_PORTABLE_TIER
#include "farrar/packed_prepared.hpp"
#endif

// The portable build forwards each constructor and scoring call to packed helpers; the other build
// assembles a per-width state itself and records the intake beside it. Both branches give the same
// names and signatures, so the binding code after #endif serves either.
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

// The one linear gap is passed as both open and extend, so the pair is prepared exactly as for an
// affine call with equal gaps; the packed object then settles its lanes from that pair.
Score construct_prepared_score(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap, uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return make_packed_prepared_score_on_lanes<SimdOps>(pair, match, mismatch, gap);
}

// The pair is prepared once here, with both gap scores, and the packed local state is built from
// it; scoring calls never read the Python inputs again.
AffineScore construct_local_prepared_affine_score(nb::handle query, nb::handle target,
                                                  int64_t match, int64_t mismatch,
                                                  int64_t gap_open, int64_t gap_extend,
                                                  uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return make_packed_local_prepared_affine_score<SimdOps>(pair, match, mismatch, gap_open,
                                                            gap_extend);
}

// The same intake as the local constructor; only the packed builder differs, so the held state
// runs the global recurrence.
AffineScore construct_global_prepared_affine_score(nb::handle query, nb::handle target,
                                                   int64_t match, int64_t mismatch,
                                                   int64_t gap_open, int64_t gap_extend,
                                                   uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return make_packed_global_prepared_affine_score<SimdOps>(pair, match, mismatch, gap_open,
                                                             gap_extend);
}

// Each scoring call hands the whole object to the packed kernel of its held width.
int64_t local_linear_score_prepared(Score &object) {
    return packed_local_linear_score_prepared<SimdOps>(object);
}

int64_t local_affine_score_prepared(AffineScore &object) {
    return packed_local_affine_score_prepared<SimdOps>(object);
}

int64_t global_affine_score_prepared(AffineScore &object) {
    return packed_global_affine_score_prepared<SimdOps>(object);
}

}  // namespace farrar_fixed_kernel::detail

#else

namespace farrar_fixed_kernel::detail {

using Score = PreparedScore<SimdOps>;
using AffineScore = PreparedAffineScore<SimdOps>;

namespace {

// Builds the state of T into the object.  With `checked` the state is
// first scored once on the checked kernel, and kept only when its lanes
// hold this pair: the lane choice of the one-shot call, made once, so every
// scoring call runs the unchecked kernel of the width that call would
// settle on.
template <class T>
struct LinearBuild {
    // A false return means the trial run overflowed and the state was dropped without touching the
    // object; true means the object now holds this width's state.
    static bool run(Score &object, const PreparedPair &pair, int64_t match, int64_t mismatch,
                    int64_t gap, int kernel_variant, bool checked) {
        FarrarLinearState<T> state =
            prepare_farrar_local_linear<T, SimdOps>(pair, match, mismatch, gap, kernel_variant);
        // The checked kernel is run only to detect overflow against the ceiling of this lane type
        // for these match and mismatch scores; its score is discarded, and later calls use the
        // unchecked kernel.
        if (checked && farrar_local_linear_kernel<T, SimdOps, true>(
                           state, local_lane_ceiling<T>(match, mismatch)) == kLaneOverflow)
            return false;
        // The state is moved in, so it must not be read after this line.
        object.assign(std::move(state));
        return true;
    }
};

// Same contract as LinearBuild, with the affine state; the checked trial covers every column
// through the full column_offsets range.
template <class T>
struct LocalAffineBuild {
    static bool run(AffineScore &object, const PreparedPair &pair, int64_t match,
                    int64_t mismatch, int64_t gap_open, int64_t gap_extend, bool checked) {
        FarrarAffineState<T> state =
            prepare_farrar_affine<T, SimdOps>(pair, match, mismatch, gap_open, gap_extend);
        if (checked && farrar_local_affine_kernel<T, SimdOps, true>(
                           state, state.column_offsets.data(), state.column_offsets.size(),
                           local_lane_ceiling<T>(match, mismatch)) == kLaneOverflow)
            return false;
        object.assign(std::move(state));
        return true;
    }
};

// The checked flag is ignored and the build always succeeds: the width is chosen by the caller
// from global_lanes, so no trial run is made.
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
    // Computed for local objects as well, so a later global scoring call can tell whether the held
    // lanes fit the global road.
    const GlobalLanes global = global_lanes(pair, match, mismatch, gap_open, gap_extend);
    // visit reaches whichever width's state the object holds, so every field below is written into
    // that one state.
    object.visit([&](auto &state) {
        KeptIntake &kept = state.kept;
        kept.kept = true;
        // The held lane type's bit count is compared with the global width: a 16-bit state facing
        // a global width of 32 gets false, and the global visitor then reruns the one-shot road on
        // the kept pair.
        kept.global_lanes = sizeof(state.gap_open) * 8 == global.width;
        kept.global_width = global.width;
        // The closed flag is kept only when the held lanes are the global road's, since it selects
        // a variant of the kernel on those lanes.
        kept.closed_carry = kept.global_lanes && global.closed;
        kept.match = match;
        kept.mismatch = mismatch;
        kept.gap_open = gap_open;
        kept.gap_extend = gap_extend;
        // The pair is held so the visitors can rerun a one-shot road (Gotoh or the global road by
        // width) without the Python inputs.
        kept.pair = pair;
    });
}

}  // namespace

// The striped recurrence is exact for linear gaps of at most 0 (any
// mismatch sign: padding lanes hold min(mismatch, 0)); a positive gap stores
// the pair's exact score as the known score, so the kernel returns it.
Score make_prepared_score(const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap,
                          int profile_layout, uint64_t profile_block_size, int kernel_variant) {
    (void)profile_layout;
    (void)profile_block_size;
    // Passed to by_score_width as the error text for a width it does not handle.
    constexpr const char *message = "unsupported Farrar score width";
    Score object;
    // For a positive gap the state is built unchecked at the pair's own width, since its striped
    // score is replaced by the stored exact score below.
    if (gap > 0) {
        by_score_width<LinearBuild>(pair.width, message, object, pair, match, mismatch, gap,
                                    kernel_variant, false);
        // The exact score is computed once here, so every scoring call costs only the kernel's
        // return of the known score.
        const int64_t exact = diagonal_local_score_prepared(pair, match, mismatch, gap);
        object.visit([exact](auto &state) {
            state.known_score = exact;
            state.known = true;
        });
        return object;
    }
    // For gap <= 0 the lane plan takes the declared width, the width floor, both lengths and the
    // scores, and the state is built on the lanes it yields.
    build_on_local_lanes<LinearBuild>(
        object, message,
        local_lane_plan(pair.width, pair.width_floor, pair.query.size(), pair.target.size(),
                        match, mismatch, gap, gap),
        pair, match, mismatch, gap, kernel_variant);
    return object;
}

// Gap scores of at most 0: the lanes of the one-shot local road.  A
// positive gap score scores locally on the exact road of the kept pair, so
// the held state is the global road's.
AffineScore make_local_prepared_affine_score(const PreparedPair &pair, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend) {
    // Error text for by_score_width when the width has no build.
    constexpr const char *message = "unsupported affine Farrar score width";
    AffineScore object;
    // Either gap score above zero takes the global road's width without a trial run, since scoring
    // then goes to Gotoh on the kept pair.
    if (gap_open > 0 || gap_extend > 0)
        by_score_width<LocalAffineBuild>(
            global_lanes(pair, match, mismatch, gap_open, gap_extend).width, message, object,
            pair, match, mismatch, gap_open, gap_extend, false);
    else
        build_on_local_lanes<LocalAffineBuild>(
            object, message,
            local_lane_plan(pair.width, pair.width_floor, pair.query.size(), pair.target.size(),
                            match, mismatch, gap_open, gap_extend),
            pair, match, mismatch, gap_open, gap_extend);
    // Always recorded, so both visitors can answer from the kept pair whatever lanes were built.
    keep_intake(object, pair, match, mismatch, gap_open, gap_extend);
    return object;
}

// The global object always takes the width global_lanes picks, with no lane plan or trial run, and
// keeps the intake for the visitor's checks.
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

// The profile layout 0 and block size 64 are ignored by make_prepared_score; kernel variant 0
// reaches prepare_farrar_local_linear.
Score construct_prepared_score(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap, uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return make_prepared_score(pair, match, mismatch, gap, 0, 64, 0);
}

// The pair is prepared once; make_local_prepared_affine_score then chooses lanes and keeps the
// intake.
AffineScore construct_local_prepared_affine_score(nb::handle query, nb::handle target,
                                                  int64_t match, int64_t mismatch,
                                                  int64_t gap_open, int64_t gap_extend,
                                                  uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return make_local_prepared_affine_score(pair, match, mismatch, gap_open, gap_extend);
}

// As the local constructor, but the held state is the global road's.
AffineScore construct_global_prepared_affine_score(nb::handle query, nb::handle target,
                                                   int64_t match, int64_t mismatch,
                                                   int64_t gap_open, int64_t gap_extend,
                                                   uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return make_global_prepared_affine_score(pair, match, mismatch, gap_open, gap_extend);
}

// T is the lane type of the held width, taken from the type of the state's gap field; for a
// positive gap the kernel returns the stored exact score.
int64_t local_linear_score_prepared(Score &object) {
    return object.visit([](auto &state) -> int64_t {
        using T = decltype(state.gap);
        return farrar_local_linear_kernel<T, SimdOps>(state);
    });
}

// A kept intake answers as the one-shot calls do: the exact road of the
// kept pair for a positive gap score, else the unchecked kernel on the held
// lanes (the local road's, or the global road's, which are never narrower).
int64_t local_affine_score_prepared(AffineScore &object) {
    // The order matters: a kept intake with a positive gap score is answered from the kept pair
    // before any lane state is read.
    return object.visit([](auto &state) -> int64_t {
        using T = decltype(state.gap_open);
        const KeptIntake &kept = state.kept;
        if (kept.kept && (kept.gap_open > 0 || kept.gap_extend > 0))
            return gotoh_local_score_prepared(kept.pair, kept.match, kept.mismatch,
                                              kept.gap_open, kept.gap_extend);
        // A state without a kept intake scores positive gaps with scalar Gotoh over its own exact
        // query and target at lane type T.
        if (!kept.kept && (state.gap_open > 0 || state.gap_extend > 0))
            return gotoh_local_score<T>(state.exact_query.data(), state.exact_query.size(),
                                        state.exact_target.data(), state.exact_target.size(),
                                        state.exact_match, state.exact_mismatch,
                                        state.gap_open, state.gap_extend);
        // The unchecked kernel over all column offsets; no overflow check is needed, since the
        // lanes were settled when the object was built.
        return farrar_local_affine_kernel<T, SimdOps>(state, state.column_offsets.data(),
                                                      state.column_offsets.size());
    });
}

// A kept intake whose held lanes are not the global road's (a local object
// on narrower lanes) runs the one-shot global road on the kept pair.
int64_t global_affine_score_prepared(AffineScore &object) {
    // Scoring picks one of three roads: a rerun on the kept pair, the closed-carry kernel, or the
    // plain kernel.
    return object.visit([](auto &state) -> int64_t {
        using T = decltype(state.gap_open);
        const KeptIntake &kept = state.kept;
        // A kept intake whose held lanes differ from the global width reruns the by-width global
        // road on the kept pair rather than scoring on those lanes.
        if (kept.kept && !kept.global_lanes)
            return farrar_global_affine_score_by_width(kept.pair, kept.match, kept.mismatch,
                                                       kept.gap_open, kept.gap_extend);
        // closed_carry is set only when the held lanes are the global road's, so this variant runs
        // only on those lanes.
        if (kept.closed_carry)
            return farrar_global_affine_kernel<T, SimdOps, true>(state);
        return farrar_global_affine_kernel<T, SimdOps>(state);
    });
}

}  // namespace farrar_fixed_kernel::detail

#endif

// Declared [[noreturn]], so raise_value_error must throw here; the message names both gap
// arguments that must match.
void raise_linear_gaps_required() {
    raise_value_error(
        "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
        "gap_extend_score must match");
}

namespace {

namespace fk = farrar_fixed_kernel::detail;

using AffineConstructor = fk::AffineScore (*)(nb::handle, nb::handle, int64_t, int64_t, int64_t,
                                              int64_t, uint32_t);

// One binding body serves every affine preparer; only the constructor passed as the template
// argument differs.
template <AffineConstructor construct>
void bind_prepare_affine(nb::module_ &m, const char *name) {
    def_row<Args::A>(
        m, name,
        [](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) -> fk::AffineScore {
            // Width is converted first, then the gap objects are resolved to an open and an extend
            // score.
            const uint32_t w = width_from_object(width);
            const auto [open, extend] =
                resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
            // The processor check runs after both conversions and before the constructor, the only
            // step that reads query and target.
            backend_available();
            return construct(query, target, match_score, mismatch_score, open, extend, w);
        });
}

using AffineVisitor = int64_t (*)(fk::AffineScore &);

// One binding body serves every affine scoring call; the visitor passed in picks the local or the
// global road.
template <AffineVisitor visit>
void bind_affine_prepared(nb::module_ &m, const char *name) {
    def_row<Args::P>(m, name, [](fk::AffineScore &prepared) -> int64_t {
        // The processor check runs on every scoring call, not only when the object is prepared.
        backend_available();
        return visit(prepared);
    });
}

}  // namespace

// Registers the linear prepared type so the preparer can return it and the scorer can accept it.
void bind_prepared_farrar_score_class(nb::module_ &m) {
    def_class<fk::Score>(m, "_PreparedSmithWatermanFarrarScore");
}

// The linear preparer, with the same conversion order as the affine ones plus a check for equal
// gaps.
void bind_prepare_smith_waterman_farrar_score(nb::module_ &m) {
    def_row<Args::A>(
        m, "_prepare_smith_waterman_farrar_score",
        [](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) -> fk::Score {
            const uint32_t w = width_from_object(width);
            const auto [open, extend] =
                resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
            // With unequal gaps the processor check still runs first, so the order of checks
            // matches the equal-gap path up to the ValueError.
            if (open != extend) {
                backend_available();
                raise_linear_gaps_required();
            }
            backend_available();
            // open equals extend here, so open is passed as the single linear gap.
            return fk::construct_prepared_score(query, target, match_score, mismatch_score, open,
                                                w);
        });
}

void bind_smith_waterman_farrar_score_prepared(nb::module_ &m) {
    def_row<Args::P>(m, "_smith_waterman_farrar_score_prepared",
                     [](fk::Score &prepared) -> int64_t {
                         // The processor check runs on every scoring call before the kernel.
                         backend_available();
                         return fk::local_linear_score_prepared(prepared);
                     });
}

// Registers the affine prepared type shared by the local and global preparers and scorers.
void bind_prepared_affine_score_class(nb::module_ &m) {
    def_class<fk::AffineScore>(m, "_PreparedAffineScore");
}

// The local affine preparer; the lane choice and kept intake come from the local constructor.
void bind_prepare_smith_waterman_affine_score(nb::module_ &m) {
    bind_prepare_affine<fk::construct_local_prepared_affine_score>(
        m, "_prepare_smith_waterman_affine_score");
}

// Scores an object from either affine preparer with the local visitor.
void bind_smith_waterman_affine_score_prepared(nb::module_ &m) {
    bind_affine_prepared<fk::local_affine_score_prepared>(
        m, "_smith_waterman_affine_score_prepared");
}

// Bound to the same constructor as _prepare_smith_waterman_affine_score, so both names return the
// same kind of object built the same way.
void bind_prepare_smith_waterman_affine_farrar_score(nb::module_ &m) {
    bind_prepare_affine<fk::construct_local_prepared_affine_score>(
        m, "_prepare_smith_waterman_affine_farrar_score");
}

// Same visitor as _smith_waterman_affine_score_prepared, so both names give the same score for the
// same object.
void bind_smith_waterman_affine_farrar_score_prepared(nb::module_ &m) {
    bind_affine_prepared<fk::local_affine_score_prepared>(
        m, "_smith_waterman_affine_farrar_score_prepared");
}

// The global affine preparer; its object holds the lanes chosen by global_lanes.
void bind_prepare_needleman_wunsch_affine_score(nb::module_ &m) {
    bind_prepare_affine<fk::construct_global_prepared_affine_score>(
        m, "_prepare_needleman_wunsch_affine_score");
}

// Scores with the global visitor, which reruns on the kept pair when the held lanes are not the
// global road's.
void bind_needleman_wunsch_affine_score_prepared(nb::module_ &m) {
    bind_affine_prepared<fk::global_affine_score_prepared>(
        m, "_needleman_wunsch_affine_score_prepared");
}

#ifdef QV_TEST_HOOKS
// Deep copies handed to Python as new instances, so the tests can score a
// copy and its source independently.
void bind_prepared_score_test_hooks(nb::module_ &m) {
    // Each hook returns a new object built by the type's copy constructor from the one passed in.
    m.def("_test_copy_prepared_score", [](const fk::Score &s) { return fk::Score(s); });
    m.def("_test_copy_prepared_affine_score",
          [](const fk::AffineScore &s) { return fk::AffineScore(s); });
}
#endif

QV_NAMESPACE_END
