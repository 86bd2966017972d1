// The prepared batch score objects: builders, makers, visitors and
// their Python functions.  Preparing converts the query and every target
// onto one symbol channel, picks one kernel width for the batch and builds
// one striped profile for all targets; each scoring call only runs the
// batch loop of the held width on the object's own columns.
#include <Python.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include QV_BACKEND_HEADER
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/global_affine_kernel.hpp"
#include "farrar/kernels/global_affine_state.hpp"
#include "farrar/kernels/global_linear_kernel.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "farrar/kernels/linear_state.hpp"
#include "farrar/kernels/local_affine_kernel.hpp"
#include "farrar/local_exact.hpp"
#include "farrar/kernels/local_linear_kernel.hpp"
#include "farrar/bind/prepared_args.hpp"
#include "farrar/prepared_states.hpp"
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/prepared_rows.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace farrar_fixed_kernel::detail {

using ScoreBatch = PreparedScoreBatch<SimdOps>;
using AffineScoreBatch = PreparedAffineScoreBatch<SimdOps>;

namespace {

// Builds the batch state of T for the algorithm into the object.
template <BatchAlgorithm algorithm>
struct LinearBatchBuild {
    template <class T>
    struct At {
        static void run(ScoreBatch &object, const PreparedBatchInput &batch, int64_t match,
                        int64_t mismatch, int64_t gap) {
            FarrarLinearBatchState<T> state;
            if constexpr (algorithm == BatchAlgorithm::local)
                state = prepare_farrar_local_linear_batch<T, SimdOps>(batch, match, mismatch, gap);
            else
                state =
                    prepare_farrar_global_linear_batch<T, SimdOps>(batch, match, mismatch, gap);
            state.algorithm = algorithm;
            state.narrow_lanes = batch.width_floor == 0;
            object.assign(std::move(state));
        }
    };
};

// Both affine builders keep the channel ids of the query and every target
// when a gap score is above 0: the local scores then run the scalar
// recurrence on them.
template <BatchAlgorithm algorithm>
struct AffineBatchBuild {
    template <class T>
    struct At {
        static void run(AffineScoreBatch &object, const PreparedBatchInput &batch, int64_t match,
                        int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
            FarrarAffineBatchState<T> state;
            if constexpr (algorithm == BatchAlgorithm::local)
                state = prepare_farrar_local_affine_batch<T, SimdOps>(batch, match, mismatch,
                                                                     gap_open, gap_extend);
            else
                state = prepare_farrar_global_affine_batch<T, SimdOps>(batch, match, mismatch,
                                                                      gap_open, gap_extend);
            if (gap_open > 0 || gap_extend > 0) {
                state.exact_query = batch.query;
                state.exact_targets = batch.targets;
                state.exact_match = T(match);
                state.exact_mismatch = T(mismatch);
            }
            state.narrow_lanes = batch.width_floor == 0;
            object.assign(std::move(state));
        }
    };
};

// The local scores of a batch with a positive gap score: the scalar
// recurrence on the kept ids.
template <class T>
std::vector<int64_t> exact_local_affine_scores(const FarrarAffineBatchState<T> &state) {
    std::vector<int64_t> scores;
    scores.reserve(state.exact_targets.size());
    for (const std::vector<uint8_t> &target : state.exact_targets)
        scores.push_back(gotoh_local_score<T>(state.exact_query.data(), state.exact_query.size(),
                                              target.data(), target.size(), state.exact_match,
                                              state.exact_mismatch, state.gap_open,
                                              state.gap_extend));
    return scores;
}

}  // namespace

// The striped local recurrence is exact for linear gaps of at most 0 (any
// mismatch sign); with a positive gap every target's exact score is stored
// as its known score, so the batch loop returns it.  The striped global loop
// is exact for every gap sign.
template <BatchAlgorithm algorithm>
ScoreBatch make_prepared_score_batch(const PreparedBatchInput &batch, int64_t match,
                                     int64_t mismatch, int64_t gap) {
    ScoreBatch object;
    by_score_width<LinearBatchBuild<algorithm>::template At>(
        batch.width, "unsupported prepared batch Farrar score width", object, batch, match,
        mismatch, gap);
    if (algorithm == BatchAlgorithm::local && gap > 0) {
        const std::vector<int64_t> exact =
            diagonal_local_scores_prepared(batch, match, mismatch, gap);
        object.visit([&exact](auto &state) {
            for (std::size_t i = 0; i < exact.size(); ++i)
                state.target_known_scores[i] = KnownScore{exact[i], true};
        });
    }
    return object;
}

template <BatchAlgorithm algorithm>
AffineScoreBatch make_prepared_affine_score_batch(const PreparedBatchInput &batch, int64_t match,
                                                  int64_t mismatch, int64_t gap_open,
                                                  int64_t gap_extend) {
    AffineScoreBatch object;
    by_score_width<AffineBatchBuild<algorithm>::template At>(
        batch.width, "unsupported prepared batch affine Farrar score width", object, batch,
        match, mismatch, gap_open, gap_extend);
    return object;
}

// A linear batch state answers only the algorithm whose builder filled it:
// the other algorithm's loop would return foreign known scores (and the
// local loop would write an `e` column the global builder never sized).
// TypeError, raised before any column is touched.
void require_algorithm(const ScoreBatch &object, BatchAlgorithm wanted) {
    const BatchAlgorithm built = object.visit([](const auto &state) { return state.algorithm; });
    if (built == wanted)
        return;
    raise_type_error(built == BatchAlgorithm::global
                         ? "prepared batch was built for global scoring"
                         : "prepared batch was built for local scoring");
}

template <BatchAlgorithm algorithm>
std::vector<int64_t> linear_scores_prepared(ScoreBatch &object) {
    require_algorithm(object, algorithm);
    return object.visit([](auto &state) -> std::vector<int64_t> {
        using T = decltype(state.gap);
        if constexpr (algorithm == BatchAlgorithm::local)
            return farrar_local_linear_batch_loop<T, SimdOps>(state);
        else
            return farrar_global_linear_batch_loop<T, SimdOps>(state);
    });
}

// The road follows the kept ids (one list per target exactly when the
// builder saw a positive gap score), not the signs of the gap scores as T:
// a batch with nothing but empty sequences gets 8-bit lanes whatever its
// scores, which may change their signs there.
std::vector<int64_t> local_affine_scores_prepared(AffineScoreBatch &object) {
    return object.visit([](auto &state) -> std::vector<int64_t> {
        using T = decltype(state.gap_open);
        if (!state.exact_targets.empty())
            return exact_local_affine_scores(state);
        return farrar_local_affine_batch_loop<T, SimdOps>(state);
    });
}

// Whichever builder made it: without cached boundary columns (a local
// object) the kernels compute the first column themselves.
std::vector<int64_t> global_affine_scores_prepared(AffineScoreBatch &object) {
    return object.visit([](auto &state) -> std::vector<int64_t> {
        using T = decltype(state.gap_open);
        return farrar_global_affine_batch_loop<T, SimdOps>(state);
    });
}

}  // namespace farrar_fixed_kernel::detail

namespace fk = farrar_fixed_kernel::detail;

namespace {

constexpr BatchAlgorithm local = BatchAlgorithm::local;
constexpr BatchAlgorithm global = BatchAlgorithm::global;

constexpr NamedRow kRows[] = {
    {"_PreparedScoreBatch", def_prepared_class<fk::ScoreBatch>},
    {"_prepare_smith_waterman_scores", def_prepare<fk::make_prepared_score_batch<local>>},
    {"_smith_waterman_scores_prepared", def_score_prepared<fk::linear_scores_prepared<local>>},
    {"_prepare_smith_waterman_farrar_scores", def_prepare<fk::make_prepared_score_batch<local>>},
    {"_smith_waterman_farrar_scores_prepared",
     def_score_prepared<fk::linear_scores_prepared<local>>},
    {"_prepare_needleman_wunsch_scores", def_prepare<fk::make_prepared_score_batch<global>>},
    {"_needleman_wunsch_scores_prepared",
     def_score_prepared<fk::linear_scores_prepared<global>>},
    {"_PreparedAffineScoreBatch", def_prepared_class<fk::AffineScoreBatch>},
    {"_prepare_smith_waterman_affine_scores",
     def_prepare<fk::make_prepared_affine_score_batch<local>>},
    {"_smith_waterman_affine_scores_prepared",
     def_score_prepared<fk::local_affine_scores_prepared>},
    {"_prepare_smith_waterman_affine_farrar_scores",
     def_prepare<fk::make_prepared_affine_score_batch<local>>},
    {"_smith_waterman_affine_farrar_scores_prepared",
     def_score_prepared<fk::local_affine_scores_prepared>},
    {"_prepare_needleman_wunsch_affine_scores",
     def_prepare<fk::make_prepared_affine_score_batch<global>>},
    {"_needleman_wunsch_affine_scores_prepared",
     def_score_prepared<fk::global_affine_scores_prepared>},
};

}  // namespace

void bind_prepared_score_batches(nb::module_ &m) { register_rows(m, kRows); }

#ifdef QV_TEST_HOOKS
// Deep copies handed to Python as new instances (only where the classes are
// registered).
void bind_prepared_batch_test_hooks(nb::module_ &m) {
#ifdef QV_PREPARED_BATCHES
    m.def("_test_copy_prepared_score_batch",
          [](const fk::ScoreBatch &s) { return fk::ScoreBatch(s); });
    m.def("_test_copy_prepared_affine_score_batch",
          [](const fk::AffineScoreBatch &s) { return fk::AffineScoreBatch(s); });
#else
    (void)m;
#endif
}
#endif

QV_NAMESPACE_END
