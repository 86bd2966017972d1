// The byte lanes of an automatic local plan, linear and affine gaps, for
// the one-shot scores and the prepared objects alike: the signed checked
// 8-bit kernel, the biased unsigned 8-bit kernel from the column where it
// stopped, then 16-bit lanes from the column where that one stopped.  Each
// step is taken only where the plan's bound on the values the kernels form
// (the gap scores and their sums as much as the score) lets its lanes hold
// them; when none holds the pair the plan goes on at 32 bits.
#pragma once

#include <cstdint>
#include <limits>

#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/closed_form.hpp"
#include "farrar/kernels/lane_width.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/kernels/local_biased_kernel.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"
#include "farrar_preprocess/prepared_pair.hpp"

QV_NAMESPACE_BEGIN

// The two gap models, as the ladder calls them.
struct LinearLadder {
    template <class T>
    using State = FarrarLinearState<T>;
    static constexpr bool affine = false;
    int64_t match, mismatch, gap;

    int64_t gap_open() const { return gap; }
    int64_t gap_extend() const { return gap; }
    template <class T, template <class> class Ops>
    void prepare(State<T> &state, const PreparedPair &pair) const {
        prepare_farrar_local_linear_into<T, Ops>(state, pair, match, mismatch, gap);
    }
    template <class T, template <class> class Ops, bool checked>
    int64_t run(State<T> &state, T ceiling, const StripedResume *resume,
                ByteHandover *handover) const {
        return farrar_local_linear_kernel<T, Ops, checked>(state, ceiling, resume, handover);
    }
    static const int8_t *gap_column(const State<int8_t> &) { return nullptr; }
    // The closed forms answer some pairs before any lanes are filled.
    KnownScore known(const PreparedPair &pair) const {
        return closed_form_local_score(pair.query.data(), pair.query.size(), pair.target.data(),
                                       pair.target.size(), match, mismatch, gap);
    }
};

struct AffineLadder {
    template <class T>
    using State = FarrarAffineState<T>;
    static constexpr bool affine = true;
    int64_t match, mismatch, open, extend;

    int64_t gap_open() const { return open; }
    int64_t gap_extend() const { return extend; }
    template <class T, template <class> class Ops>
    void prepare(State<T> &state, const PreparedPair &pair) const {
        prepare_farrar_affine_into<T, Ops>(state, pair, match, mismatch, open, extend);
    }
    template <class T, template <class> class Ops, bool checked>
    int64_t run(State<T> &state, T ceiling, const StripedResume *resume,
                ByteHandover *handover) const {
        return farrar_local_affine_kernel<T, Ops, checked>(
            state, state.column_offsets.data(), state.column_offsets.size(), ceiling, resume,
            handover);
    }
    static const int8_t *gap_column(const State<int8_t> &state) { return state.e.data(); }
    KnownScore known(const PreparedPair &) const { return {}; }
};

// The step that settled a pair.
enum class ByteStep : uint8_t {
    known,    // no lanes needed (an empty side, a closed form): `score`
    signed8,  // the signed 8-bit run held the pair: `narrow`
    biased,   // the biased run held it: `bytes`
    resumed,  // 16 bits from the column the biased run stopped before: `bytes`, `wide`
    wider,    // the 16-bit run was checked and overflowed: go on at 32 bits
};

struct ByteLadderEnd {
    ByteStep step;
    int64_t score = 0;
};

// Runs the ladder on the caller's states (rebuilt here, so a caller may
// keep them afterwards: the step says which hold the pair).  The plan must
// satisfy biased_lanes_apply.
template <template <class> class Ops, class ByteOps, class Model>
ByteLadderEnd run_byte_ladder(const Model &model, const PreparedPair &pair,
                              const LanePlan &plan,
                              typename Model::template State<int8_t> &narrow,
                              BiasedByteState &bytes,
                              typename Model::template State<int16_t> &wide) {
    const int64_t match = model.match, mismatch = model.mismatch;
    if (pair.query.empty() || pair.target.empty())
        return {ByteStep::known, 0};
    ByteHandover handover;
    const int8_t *narrow_gaps = nullptr;
    if (plan.first == 8) {
        model.template prepare<int8_t, Ops>(narrow, pair);
        const int64_t score = model.template run<int8_t, Ops, true>(
            narrow, local_lane_ceiling<int8_t>(match, mismatch), nullptr, &handover);
        if (score != kLaneOverflow)
            return {ByteStep::signed8, score};
        narrow_gaps = Model::gap_column(narrow);
    } else if (const KnownScore known = model.known(pair); known.known) {
        return {ByteStep::known, known.score};
    }
    prepare_biased_byte_state<ByteOps::lanes, Model::affine>(bytes, pair, match, mismatch,
                                                            model.gap_open(),
                                                            model.gap_extend());
    if (handover.stopped)
        continue_biased_from_signed(bytes, static_cast<const int8_t *>(handover.h),
                                    narrow_gaps);
    BiasedRun run;
    run_biased_local_kernel<ByteOps, Model::affine>(bytes, run,
                                                    biased_lane_ceiling(match, mismatch),
                                                    handover.stopped ? &handover : nullptr);
    if (run.score != kLaneOverflow)
        return {ByteStep::biased, run.score};
    model.template prepare<int16_t, Ops>(wide, pair);
    widen_biased_columns<int16_t, ByteOps::lanes>(bytes, run, wide.h_prev.data(),
                                                  wide.e.data(), wide.segments,
                                                  Ops<int16_t>::lanes);
    if (plan.trusted > 16) {
        const int64_t score = model.template run<int16_t, Ops, true>(
            wide, local_lane_ceiling<int16_t>(match, mismatch), &run.resume, nullptr);
        if (score == kLaneOverflow)
            return {ByteStep::wider, 0};
        return {ByteStep::resumed, score};
    }
    return {ByteStep::resumed,
            model.template run<int16_t, Ops, false>(wide, std::numeric_limits<int16_t>::max(),
                                                   &run.resume, nullptr)};
}

QV_NAMESPACE_END
