// Python functions that score one query against many targets: the three
// `*_scores` functions and `smith_waterman_top_k`.  With no positive gap
// score the query and every target share one symbol channel and one kernel
// width (the batch route); otherwise every target is scored as a pair of its
// own by the one-pair road of the matching single-pair function.
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "farrar/affine_scores.hpp"
#include "farrar/bind/global_score.hpp"
#include "farrar/linear_scores.hpp"
#include "farrar/bind/local_score.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "intake/encode.hpp"
#include "metrics/top_k.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

using LinearPair = int64_t (*)(nb::handle, nb::handle, int64_t, int64_t, int64_t, uint32_t);
using AffinePair = int64_t (*)(nb::handle, nb::handle, int64_t, int64_t, int64_t, int64_t,
                               uint32_t);
using LinearBatch = std::vector<int64_t> (*)(const PreparedBatchInput &, int64_t, int64_t,
                                             int64_t);
using AffineBatch = std::vector<int64_t> (*)(const PreparedBatchInput &, int64_t, int64_t,
                                             int64_t, int64_t);

// One road of the many-target functions: the batch drivers for gap scores
// of at most 0, the pair scorers otherwise.
struct Roads {
    LinearBatch linear_batch;
    AffineBatch affine_batch;
    LinearPair linear_pair;
    AffinePair affine_pair;
};

struct ScoreArgs {
    int64_t match, mismatch, open, extend;
    uint32_t width;
};

// Tiers without the batch route check the processor and score every target
// as a pair of its own, so an empty target list checks nothing.
bool batch_route(const ScoreArgs &a) {
    return kBatchRoute && a.open <= 0 && a.extend <= 0;
}

bool is_bytes(PyObject *o) { return PyBytes_Check(o); }

// The per-target road over bytes only, in one pass: when the query and every
// target are bytes and every pair would pass its own intake, the pairs'
// visible results are their exact scores alone (bytes run no Python code,
// every channel id is the byte value, every width at least a pair's own
// gives its exact score), so one channel and the widest of the pairs'
// widths score them all with the batch drivers.  Returns false, having done
// nothing visible, when some pair would raise; the plain loop then raises
// its error at its target.
bool bytes_batch_of_pairs(const Roads &r, nb::handle query, const nb::tuple &items,
                          const ScoreArgs &a, std::vector<int64_t> &scores) {
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n == 0 || !is_bytes(query.ptr()))
        return false;
    const uint64_t query_len = uint64_t(PyBytes_GET_SIZE(query.ptr()));
    uint32_t width = 8;
    uint64_t bound = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *t = PyTuple_GET_ITEM(items.ptr(), i);
        if (!is_bytes(t))
            return false;
        try {
            const uint64_t pair_bound = score_bound(query_len, uint64_t(PyBytes_GET_SIZE(t)),
                                                    a.match, a.mismatch, a.open, a.extend);
            width = std::max(width, resolve_width(automatic_width(pair_bound, 0), a.width));
            bound = std::max(bound, pair_bound);
        } catch (const nb::python_error &) {
            return false;  // the error is dropped here and raised again by the loop
        }
    }
    // The processor check of the first pair, which would raise before any
    // other work.
    backend_available();
    PreparedBatchInput batch;
    batch.width = uint8_t(width);
    batch.score_bound = bound;
    batch.width_floor = a.width == 0 ? 0 : width;
    batch.query = copy_bytes(query.ptr());
    batch.targets.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        batch.targets.push_back(copy_bytes(PyTuple_GET_ITEM(items.ptr(), i)));
    scores = a.open == a.extend ? r.linear_batch(batch, a.match, a.mismatch, a.open)
                                : r.affine_batch(batch, a.match, a.mismatch, a.open, a.extend);
    return true;
}

// `items` is the call's own snapshot of the targets, so nothing a target's
// Python code does to the caller's container reaches this loop.  On the
// batch route the caller has run the processor check already.
std::vector<int64_t> scores_of(const Roads &r, nb::handle query, const nb::tuple &items,
                               const ScoreArgs &a) {
    if (batch_route(a)) {
        const PreparedBatchInput batch =
            prepare_batch(query, items, a.match, a.mismatch, a.open, a.extend, a.width);
        if (a.open == a.extend)
            return r.linear_batch(batch, a.match, a.mismatch, a.open);
        return r.affine_batch(batch, a.match, a.mismatch, a.open, a.extend);
    }
    std::vector<int64_t> scores;
    if (kPairsAsBatch && a.open <= 0 && a.extend <= 0 &&
        bytes_batch_of_pairs(r, query, items, a, scores))
        return scores;
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    scores.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::handle target = PyTuple_GET_ITEM(items.ptr(), i);
        backend_available();
        scores.push_back(a.open != a.extend
                             ? r.affine_pair(query, target, a.match, a.mismatch, a.open,
                                             a.extend, a.width)
                             : r.linear_pair(query, target, a.match, a.mismatch, a.open,
                                             a.width));
    }
    return scores;
}

constexpr Roads kLocal{farrar_local_linear_batch_scores_by_width,
                       farrar_local_affine_batch_scores_by_width, local_linear_score,
                       local_affine_score};
constexpr Roads kFarrarLocal{farrar_local_linear_batch_scores_by_width,
                             farrar_local_affine_batch_scores_by_width,
                             farrar_local_linear_pair_score, farrar_local_affine_pair_score};
constexpr Roads kGlobal{farrar_global_linear_batch_scores_by_width,
                        farrar_global_affine_batch_scores_by_width, global_linear_score,
                        farrar_global_affine_pair_score};

template <const Roads &roads>
void bind_many_scores(nb::module_ &m, const char *name) {
    def_row<Args::AStar>(
        m, name,
        [](nb::object query, nb::object targets, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) {
            ScoreArgs a{match_score, mismatch_score, 0, 0, width_from_object(width)};
            std::tie(a.open, a.extend) =
                resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
            // The batch route checks the processor before it reads any input,
            // `targets` included; the per-target route before each target.
            if (batch_route(a)) backend_available();
            const Safe<nb::tuple> items = snapshot_targets(targets);
            return to_numpy(scores_of(roads, query, items, a));
        });
}

}  // namespace

void bind_smith_waterman_scores(nb::module_ &m) {
    bind_many_scores<kLocal>(m, "smith_waterman_scores");
}

void bind_smith_waterman_farrar_scores(nb::module_ &m) {
    bind_many_scores<kFarrarLocal>(m, "smith_waterman_farrar_scores");
}

void bind_needleman_wunsch_scores(nb::module_ &m) {
    bind_many_scores<kGlobal>(m, "needleman_wunsch_scores");
}

void bind_smith_waterman_top_k(nb::module_ &m) {
    def_row<Args::SmithWatermanTopK>(
        m, "smith_waterman_top_k",
        [](nb::object query, nb::object targets, uint64_t k, int64_t match_score,
           int64_t mismatch_score, int64_t gap_score, nb::object gap_open_score,
           nb::object gap_extend_score, nb::object width) -> nb::list {
            // The snapshot comes first of all checks; it is read once, and
            // the result's tuples hold its (the caller's) objects.
            const Safe<nb::tuple> items = snapshot_targets(targets);
            ScoreArgs a{match_score, mismatch_score, 0, 0, width_from_object(width)};
            std::tie(a.open, a.extend) =
                resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
            if (batch_route(a)) backend_available();
            return select_top_k(items, scores_of(kLocal, query, items, a), k, true);
        });
}

QV_NAMESPACE_END
