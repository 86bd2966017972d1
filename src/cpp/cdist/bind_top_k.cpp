// `cdist_top_k`: the k best (score, query, target) pairs of two collections
// under a similarity scorer.  Every worker keeps a bounded heap of its best
// hits; all share a lower bound of the final k-th score, below which a
// length-only bound prunes a pair before any kernel runs.  The heaps are
// merged after the join.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "cdist/bulk_inputs.hpp"
#include "cdist/rows.hpp"
#include "cdist/bulk_row.hpp"
#include "cdist_runtime/snapshot.hpp"
#include "cdist_runtime/workers.hpp"
#include "metrics/heap_select.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace cdist_topk {

namespace {

constexpr const char *kKind =
    "cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). Wider "
    "unicode is not yet supported.";
constexpr BulkMessages kMessages = {
    kKind,
    kKind,
    "cdist_top_k: query %zu length %zu > SIMD cap %zu",
    "cdist_top_k: target %zu length %zu > SIMD cap %zu",
    "Hamming requires equal-length inputs (query 0 length %zu, query %zu length %zu)",
    "Hamming requires equal-length inputs (query 0 length %zu, target %zu length %zu)",
};
constexpr const char *kUnknownScorer =
    "cdist_top_k scorer must be a normalized Scorer enum value or a known quorvan scoring "
    "function.";

struct TopKHit {
    double score;
    uint32_t query;
    uint32_t target;
};

// The heaps keep their smallest score at slot 0; scores alone are compared.
struct HigherScore {
    bool operator()(const TopKHit &a, const TopKHit &b) const { return a.score > b.score; }
};

void offer_hit(std::vector<TopKHit> &heap, uint64_t k, const TopKHit &hit) {
    detail::offer_bounded(heap, size_t(k), hit, HigherScore{});
}

// What every worker reads; written before the threads start.
struct Shared {
    const BulkInputs *inputs;
    std::vector<uint32_t> query_order;  // longest query first, stable
    std::vector<uint32_t> target_order; // query_order when same, else empty
    // The target in column c: target_order[c] when same, else c itself.
    uint32_t target_of(uint64_t c) const {
        return target_order.empty() ? uint32_t(c) : target_order[size_t(c)];
    }
    int32_t scorer;
    PrefixParams prefix;
    uint64_t k;
    bool reject_duplicates;
    bool has_bar = false;
    uint64_t unit = 1;  // positions per unit
    // Column ranges of the units when they are too few for the workers.
    ColumnSplit split;
    UnitCountdown countdown;
    // The targets by column: in target order (by position when same).
    const uint8_t *const *t_data = nullptr;
    const uint64_t *t_length = nullptr;
    // column_suffix[c] = the sum of max(lt, 1) over columns c .. (wrapping):
    // the inputs' own suffix sums unless same (positions, not targets).
    std::vector<uint64_t> position_suffix;
    const uint64_t *column_suffix = nullptr;
    // The rows' geometry for the query blocks: position p is query
    // position_query[p] = query_order[p].
    std::vector<uint64_t> position_query;
    MatrixRows rows;
    std::atomic<double> score_floor{-std::numeric_limits<double>::infinity()};
};

class TopKWorker {
public:
    TopKWorker(Shared &shared, size_t heap_room) : s_(&shared) { heap.reserve(heap_room); }

    // Item i: the columns of its range for positions u x unit .. of unit u
    // = split.unit_of(i), in order; the unit's last range reports their
    // weights in that order.  The query blocks scan the unit's rows of short
    // queries first, listing the cells that may still enter the heap as
    // their tiles pass; then every row offers its hits in target order
    // exactly as the row-at-a-time code does: the listed ones, then the
    // columns the lists left (all of the range for the other rows) through
    // the one-to-many kernels a run at a time.
    bool operator()(uint64_t item, RowGuard &guard, std::vector<uint64_t> &weights) {
        Shared &s = *s_;
        const BulkInputs &in = *s.inputs;
        const uint64_t n_q = in.n_queries(), n_t = in.n_targets();
        const uint64_t u = s.split.unit_of(item);
        const uint64_t c0 = s.split.begin(item, n_t), c1 = s.split.end(item, n_t);
        const uint64_t p0 = u * s.unit, p1 = std::min(n_q, p0 + s.unit);
        const bool blocks = block_scorer(s.scorer);
        if (blocks) {
            UnitHits::Filter filter;
            filter.ranked = true;
            filter.k = s.k;
            filter.heap_full = s.k >= 1 && heap.size() >= s.k;
            filter.root = filter.heap_full ? heap[0].score : 0.0;
            filter.untracked_ones = s.reject_duplicates;
            if (!scan_unit_hits(s.rows, p0, p1, c0, c1, filter, unit_hits_, scratch_, guard))
                return false;
        }
        for (uint64_t p = p0; p < p1; ++p) {
            bulk_fault::at_row();
            uint64_t from = std::max(c0, in.same ? p + 1 : 0);
            const size_t r = size_t(p - p0);
            if (blocks && unit_hits_.resume[r] != UnitHits::kNotBlock) {
                offer_listed(p, unit_hits_.first[r], unit_hits_.first[r + 1]);
                from = unit_hits_.resume[r];
            }
            if (from < c1 && !row(p, from, c1, guard)) return false;
            raise_floor();
        }
        if (s.has_bar && s.countdown.finish(u)) {
            for (uint64_t p = p0; p < p1; ++p) {
                const uint64_t lq = in.queries.lengths[s.query_order[size_t(p)]];
                const uint64_t start = in.same ? p + 1 : 0;
                weights.push_back(start < n_t ? (lq ? lq : 1) * s.column_suffix[start] : 0);
            }
        }
        return true;
    }

    std::vector<TopKHit> heap;

private:
    // The row's cutoff: what a hit must beat to enter the heap.
    double row_cutoff() const {
        const Shared &s = *s_;
        double cutoff = s.score_floor.load(std::memory_order_relaxed);
        if (s.k >= 1 && heap.size() >= s.k) cutoff = std::max(heap[0].score, cutoff);
        return cutoff;
    }

    // Raises the shared floor to a full heap's root.
    void raise_floor() {
        Shared &s = *s_;
        if (s.k >= 1 && heap.size() >= s.k) {
            const double root = heap[0].score;
            double seen = s.score_floor.load(std::memory_order_relaxed);
            while (root > seen && !s.score_floor.compare_exchange_weak(seen, root)) {
            }
        }
    }

    // The listed hits of position `row` (exact scores), unit_hits_.hits[h0
    // .. h1): the pairs that the row-at-a-time code prunes are skipped
    // (their scores cannot beat the cutoff), every other pair is offered in
    // the same order.
    void offer_listed(uint64_t row, uint32_t h0, uint32_t h1) {
        Shared &s = *s_;
        const BulkInputs &in = *s.inputs;
        const InputSnapshot &t = in.targets();
        const uint32_t q = s.query_order[size_t(row)];
        const uint8_t *qd = in.queries.data[q];
        const uint64_t lq = in.queries.lengths[q];
        const double cutoff = row_cutoff();
        // A full heap rejects what does not beat its root, whose value only
        // rises: such a pair needs neither its bound nor an offer.
        const bool full = heap.size() >= s.k;
        const double root = full && s.k >= 1 ? heap[0].score : 0.0;
        for (uint32_t h = h0; h < h1; ++h) {
            const double score = unit_hits_.hits[h].score;
            const uint32_t j = s.target_of(unit_hits_.hits[h].column);
            const uint64_t lt = t.lengths[j];
            if (full && (s.k == 0 || !(score > root))) continue;
            // A score above the cutoff is below no bound above it.
            if (!(score > cutoff) && !std::isnan(cutoff)) {
                const double bound = length_upper_bound(s.scorer, lq, lt, s.prefix);
                if (!(bound > cutoff || std::isnan(bound))) continue;
            }
            if (s.reject_duplicates && score == 1.0 && lt == lq &&
                std::memcmp(qd, t.data[j], size_t(lq)) == 0)
                continue;
            offer_hit(heap, s.k, {score, q, j});
            if (in.same) offer_hit(heap, s.k, {score, j, q});
        }
    }

    // Columns `from` .. `to` - 1 of position `row` by the one-to-many
    // kernels, a run at a time, with the pruning bound and the cutoff at the
    // run's start; false when the guard stopped it.
    bool row(uint64_t row, uint64_t from, uint64_t to, RowGuard &guard) {
        Shared &s = *s_;
        const BulkInputs &in = *s.inputs;
        const uint64_t n_t = to;
        const uint32_t q = s.query_order[size_t(row)];
        const uint8_t *qd = in.queries.data[q];
        const uint64_t lq = in.queries.lengths[q];
        bounds_.fill(s.scorer, lq, s.prefix, n_t - from);
        for (uint64_t c0 = from; c0 < n_t; c0 += kRowChunk) {
            const double cutoff = row_cutoff();
            cand_.gather(s.t_data, s.t_length, c0, std::min(n_t, c0 + kRowChunk),
                         [&](uint64_t lt) {
                             const double bound = bounds_(lt);
                             return bound > cutoff || std::isnan(bound) || std::isnan(cutoff);
                         });
            if (cand_.count == 0) continue;
            if (!similarity_row(s.scorer, qd, lq, cand_.data.data(), cand_.length.data(),
                                cand_.count, s.prefix, std::max(cutoff, 0.0), cand_.out.data(),
                                scratch_, guard))
                return false;
            for (size_t c = 0; c < cand_.count; ++c) {
                const double score = cand_.out[c];
                // What a full heap would turn away (its root only rises; a
                // NaN never enters one) needs no offer.
                if (heap.size() >= s.k && (s.k == 0 || !(score > heap[0].score))) continue;
                const uint32_t j = s.target_of(cand_.column[c]);
                if (s.reject_duplicates && score == 1.0 && lq != 0 && cand_.length[c] == lq &&
                    std::memcmp(qd, cand_.data[c], size_t(lq)) == 0)
                    continue;
                offer_hit(heap, s.k, {score, q, j});
                if (in.same) offer_hit(heap, s.k, {score, j, q});
            }
        }
        return true;
    }

    Shared *s_;
    Candidates cand_;
    LengthBounds bounds_;
    UnitHits unit_hits_;
    RowScratch scratch_;
};

}  // namespace

nb::object cdist_top_k_impl(nb::handle queries, nb::handle targets, int32_t scorer, uint64_t k,
                            nb::handle tqdm, uint64_t cpu_count, bool reject_duplicates,
                            double prefix_weight, double prefix_threshold, uint64_t prefix_cap) {
    if (is_integer_scorer(scorer))
        raise_value_error(
            "cdist_top_k requires a normalized (similarity) scorer that returns a float in [0, "
            "1].");
    BulkInputs in;
    take_bulk_inputs(queries, targets, scorer, kMessages, in);
    const uint64_t n_q = in.n_queries(), n_t = in.n_targets();
    constexpr uint64_t kIndexLimit = std::numeric_limits<uint32_t>::max();
    if (n_q > kIndexLimit || n_t > kIndexLimit)
        raise_overflow_error("cdist_top_k: more than 2**32 - 1 queries or targets");
    // n_q x n_t (below 2**64, both being below 2**32) bounds the hits of
    // either orientation: a heap of that many never drops one, so a larger
    // k is taken as that many and keeps every hit.  The room reserved is
    // capped by it and by the largest vector of hits.
    const uint64_t pairs = n_q * n_t;
    k = std::min(k, pairs);
    constexpr uint64_t kLargestHeap = (uint64_t(1) << 59) - 1;
    const size_t room = size_t(std::min(k, kLargestHeap));

    Shared shared;
    shared.inputs = &in;
    shared.scorer = scorer;
    shared.prefix = {prefix_weight, prefix_threshold, prefix_cap};
    shared.k = k;
    shared.reject_duplicates = reject_duplicates;
    std::vector<TopKWorker> workers;
    const uint64_t n_workers = bulk_worker_count(cpu_count, n_q, n_t);
    workers.reserve(size_t(n_workers));
    for (uint64_t w = 0; w < n_workers; ++w) workers.emplace_back(shared, room);
    std::vector<TopKHit> merged;
    merged.reserve(room);

    Safe<> bar;
    if (!tqdm.is_none()) bar = create_bar(tqdm, in.total_weight());
    CallHolds holds(bar, in.queries.holder, in.own_targets.holder);

    shared.query_order.resize(size_t(n_q));
    std::iota(shared.query_order.begin(), shared.query_order.end(), uint32_t(0));
    std::stable_sort(shared.query_order.begin(), shared.query_order.end(),
                     [&](uint32_t a, uint32_t b) {
                         return in.queries.lengths[a] > in.queries.lengths[b];
                     });
    if (in.same) shared.target_order = shared.query_order;

    // Targets by column, and units of as many rows as the block buffers
    // take.
    std::vector<const uint8_t *> by_position_data;
    std::vector<uint64_t> by_position_length;
    if (in.same) {
        by_position_data.resize(size_t(n_t));
        by_position_length.resize(size_t(n_t));
        for (uint64_t c = 0; c < n_t; ++c) {
            by_position_data[c] = in.queries.data[shared.target_order[c]];
            by_position_length[c] = in.queries.lengths[shared.target_order[c]];
        }
        shared.t_data = by_position_data.data();
        shared.t_length = by_position_length.data();
    } else {
        shared.t_data = in.targets().data.data();
        shared.t_length = in.targets().lengths.data();
    }
    if (in.same) {
        shared.position_suffix.assign(size_t(n_t) + 1, 0);
        for (size_t c = size_t(n_t); c-- > 0;) {
            const uint64_t lt = shared.t_length[c];
            shared.position_suffix[c] = shared.position_suffix[c + 1] + (lt ? lt : 1);
        }
        shared.column_suffix = shared.position_suffix.data();
    } else {
        shared.column_suffix = in.suffix.data();
    }
    if (block_scorer(scorer)) {
        shared.position_query.assign(shared.query_order.begin(), shared.query_order.end());
        MatrixRows &rows = shared.rows;
        rows.scorer = scorer;
        rows.prefix = shared.prefix;
        rows.q_data = in.queries.data.data();
        rows.q_length = in.queries.lengths.data();
        rows.order = shared.position_query.data();
        rows.t_data = shared.t_data;
        rows.t_length = shared.t_length;
        rows.n_t = n_t;
        rows.t_longest = longest(in.targets().lengths);
        rows.same = in.same;
    }
    shared.has_bar = bar.is_valid();
    shared.unit = block_scorer(scorer) ? block_unit_rows(n_q, n_workers) : 1;
    const uint64_t n_units = (n_q + shared.unit - 1) / shared.unit;
    shared.split = split_columns(n_units, n_workers, n_t);
    if (shared.has_bar) shared.countdown.reset(shared.split, n_units);
    run_units(shared.split.items(n_units), workers, true, bar.ptr(), "cdist_top_k", &holds);
    {
        LockReleased unlocked;
        for (const TopKWorker &w : workers)
            for (const TopKHit &hit : w.heap) offer_hit(merged, k, hit);
    }
    if (bar.is_valid()) close_bar(bar);
    holds.let_go(bar);

    const InputSnapshot &t = in.targets();
    nb::list out;
    for (const TopKHit &hit : merged) {
        nb::object score = nb::steal(PyFloat_FromDouble(hit.score));
        if (!score.is_valid()) throw nb::python_error();
        nb::object entry = nb::steal(
            PyTuple_Pack(3, score.ptr(), in.queries.item(hit.query), t.item(hit.target)));
        if (!entry.is_valid() || PyList_Append(out.ptr(), entry.ptr()) != 0)
            throw nb::python_error();
    }
    return out;
}

}  // namespace cdist_topk

void bind_cdist_top_k(nb::module_ &m) {
    def_bulk_row<Args::CdistTopK>(
        m, "cdist_top_k", cdist_topk::kUnknownScorer,
        +[](nb::object queries, nb::object targets, nb::object scorer, uint64_t k,
            nb::object tqdm, uint64_t cpu_count, bool reject_duplicates, double prefix_weight,
            double prefix_threshold, uint64_t prefix_cap) -> nb::object {
            const int32_t id = resolve_scorer(scorer, cdist_topk::kUnknownScorer);
            backend_available();
            return cdist_topk::cdist_top_k_impl(queries, targets, id, k, tqdm, cpu_count,
                                                reject_duplicates, prefix_weight,
                                                prefix_threshold, prefix_cap);
        });
}

QV_NAMESPACE_END
