// `cdist`: every query against every target as one NumPy matrix, rows
// computed with the interpreter lock released, on the calling thread or on
// worker threads.
#include <algorithm>
#include <type_traits>

#include "cdist/bulk_inputs.hpp"
#include "cdist/bulk_row.hpp"
#include "cdist/rows.hpp"
#include "cdist_runtime/snapshot.hpp"
#include "cdist_runtime/workers.hpp"
#include "metrics/multi_target.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace cdist_simd {

namespace {

constexpr BulkMessages kMessages = {
    "cdist currently requires all queries to be byte-compatible (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist currently requires all targets to be byte-compatible (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist: query %zu has length %zu, above the SIMD cap of %zu",
    "cdist: target %zu has length %zu, above the SIMD cap of %zu",
    "Hamming requires equal-length inputs (query 0 has length %zu, query %zu has length %zu)",
    "Hamming requires equal-length inputs (query 0 has length %zu, target %zu has length %zu)",
};

constexpr const char *kUnknownScorer =
    "cdist scorer must be a Scorer enum value or a known quorvan scoring function (e.g. "
    "quorvan.levenshtein_scores).";

// What every unit reads; written before any unit runs.
struct UnitContext {
    const BulkInputs *inputs;
    MatrixRows rows;
    uint64_t unit;  // positions per unit
    bool has_bar;
    ColumnSplit split;
    UnitCountdown *countdown;
};

// Item i computes the columns of its range for the positions of unit
// split.unit_of(i), whose row weights the unit's last range reports in
// position order.
class UnitBody {
public:
    explicit UnitBody(const UnitContext &ctx) : ctx_(ctx) {}

    bool operator()(uint64_t item, RowGuard &guard, std::vector<uint64_t> &weights) {
        const uint64_t n_q = ctx_.inputs->n_queries();
        const uint64_t n_t = ctx_.rows.n_t;
        const uint64_t u = ctx_.split.unit_of(item);
        const uint64_t c0 = ctx_.split.begin(item, n_t), c1 = ctx_.split.end(item, n_t);
        const uint64_t p0 = u * ctx_.unit, p1 = std::min(n_q, p0 + ctx_.unit);
        for (uint64_t p = p0; p < p1; ++p) bulk_fault::at_row();
        const MatrixRows &m = ctx_.rows;
        // A symmetric call's diagonal, written by the rows' own unit: the
        // first touch of a large matrix's pages (their zeroing) is shared by
        // the workers, not left to the calling thread.
        if (m.same && c0 == 0) {
            for (uint64_t p = p0; p < p1; ++p) {
                const uint64_t r = m.order[p];
                if (m.int_cells)
                    m.int_cells[r * m.n_t + r] = 0;
                else
                    m.float_cells[r * m.n_t + r] = 1.0;
            }
        }
        if (!matrix_rows(m, p0, p1, c0, c1, scratch_, guard)) return false;
        if (ctx_.has_bar && ctx_.countdown->finish(u))
            for (uint64_t p = p0; p < p1; ++p)
                weights.push_back(ctx_.inputs->row_weight(ctx_.rows.order[p]));
        return true;
    }

private:
    const UnitContext &ctx_;
    RowScratch scratch_;
};

// Rows per unit: a block scorer takes whole vectors of its shortest queries
// at a time (or, with one worker and a bar, longer runs of rows, which it
// reports in row order); other scorers one row.
uint64_t unit_rows(int32_t scorer, bool sorted) {
    if (!block_scorer(scorer)) return 1;
    const uint64_t vector_queries = query_block::lanes(8);
    return sorted ? vector_queries : std::max<uint64_t>(256, vector_queries);
}

template <class T>
void run_matrix(const BulkInputs &in, int32_t scorer, const PrefixParams &prefix,
                MatrixBuffer<T> &matrix, nb::handle bar, uint64_t cpu_count,
                CallHolds &holds) {
    const uint64_t n_q = in.n_queries();
    const uint64_t workers = bulk_worker_count(cpu_count, n_q, in.n_targets());
    const InputSnapshot &t = in.targets();
    // Queries sorted by length class fill whole blocks.  The report order of
    // one worker with a bar asks for rows in order, and so does a symmetric
    // call under a scorer whose pairs may differ in their two orientations.
    // A symmetric call keeps its rows in order and runs consecutive rows in
    // each block, so that a tile's mirror cells are runs of their rows.
    const bool sorted = block_scorer(scorer) && (workers > 1 || !bar.is_valid()) && !in.same;
    std::vector<uint64_t> order(static_cast<size_t>(n_q));
    if (sorted) {
        size_t counts[kBlockClasses] = {}, fill[kBlockClasses] = {};
        for (uint64_t i = 0; i < n_q; ++i) ++counts[block_class(in.queries.lengths[i])];
        for (unsigned c = 1; c < kBlockClasses; ++c) fill[c] = fill[c - 1] + counts[c - 1];
        for (uint64_t i = 0; i < n_q; ++i) order[fill[block_class(in.queries.lengths[i])]++] = i;
    } else {
        for (uint64_t i = 0; i < n_q; ++i) order[i] = i;
    }
    // A symmetric call reads its targets in position order.
    std::vector<const uint8_t *> by_position_data;
    std::vector<uint64_t> by_position_length;
    MatrixRows rows;
    rows.scorer = scorer;
    rows.prefix = prefix;
    rows.q_data = in.queries.data.data();
    rows.q_length = in.queries.lengths.data();
    rows.order = order.data();
    rows.n_t = in.n_targets();
    rows.same = in.same;
    rows.runs = in.same;
    rows.identity_order = !sorted;
    if (in.same && sorted) {  // else the identity order
        by_position_data.resize(size_t(n_q));
        by_position_length.resize(size_t(n_q));
        for (uint64_t p = 0; p < n_q; ++p) {
            by_position_data[p] = in.queries.data[order[p]];
            by_position_length[p] = in.queries.lengths[order[p]];
        }
        rows.t_data = by_position_data.data();
        rows.t_length = by_position_length.data();
    } else {
        rows.t_data = t.data.data();
        rows.t_length = t.lengths.data();
    }
    if constexpr (std::is_same_v<T, int64_t>)
        rows.int_cells = matrix.data();
    else
        rows.float_cells = matrix.data();
    const uint64_t unit = unit_rows(scorer, sorted);
    const uint64_t n_units = (n_q + unit - 1) / unit;
    // Fewer units than rounds of the workers: their targets are cut into
    // column ranges too.
    const ColumnSplit split = split_columns(n_units, workers, in.n_targets());
    UnitCountdown countdown;
    if (bar.is_valid()) countdown.reset(split, n_units);
    UnitContext ctx{&in, rows, unit, bar.is_valid(), split, &countdown};
    std::vector<UnitBody> bodies(static_cast<size_t>(workers), UnitBody(ctx));
    run_units(split.items(n_units), bodies, false, bar.ptr(), "cdist", &holds);
}

}  // namespace

nb::object cdist_impl(nb::handle queries, nb::handle targets, int32_t scorer, nb::handle tqdm,
                      uint64_t cpu_count, double prefix_weight, double prefix_threshold,
                      uint64_t prefix_cap) {
    BulkInputs in;
    take_bulk_inputs(queries, targets, scorer, kMessages, in);
    const PrefixParams prefix{prefix_weight, prefix_threshold, prefix_cap};
    const uint64_t n_q = in.n_queries(), n_t = in.n_targets();

    // With pairs to compute every cell is written exactly once (the rows,
    // their mirrors and the diagonal), so the matrix skips the zero fill.
    const bool fill = !in.has_pairs();
    auto run = [&](auto matrix, auto diagonal) -> nb::object {
        // With pairs the units write the diagonal.
        if (in.same && !in.has_pairs())
            for (uint64_t i = 0; i < n_q; ++i) matrix.data()[i * n_t + i] = diagonal;
        Safe<> bar;
        if (!tqdm.is_none()) bar = create_bar(tqdm, in.total_weight());
        CallHolds holds(bar, in.queries.holder, in.own_targets.holder);
        if (in.has_pairs()) run_matrix(in, scorer, prefix, matrix, bar, cpu_count, holds);
        if (bar.is_valid()) close_bar(bar);
        holds.let_go(bar);
        return matrix_to_numpy(matrix);
    };
    if (is_integer_scorer(scorer)) return run(allocate_int_matrix(n_q, n_t, fill), int64_t(0));
    // An unknown id reaches here only without pairs: a zero float matrix.
    return run(allocate_float_matrix(n_q, n_t, fill), is_float_scorer(scorer) ? 1.0 : 0.0);
}

}  // namespace cdist_simd

void bind_cdist(nb::module_ &m) {
    def_bulk_row<Args::Cdist>(
        m, "cdist", cdist_simd::kUnknownScorer,
        +[](nb::object queries, nb::object targets, nb::object scorer, nb::object tqdm,
            uint64_t cpu_count, double prefix_weight, double prefix_threshold,
            uint64_t prefix_cap) -> nb::object {
            const int32_t id = resolve_scorer(scorer, cdist_simd::kUnknownScorer);
            backend_available();
            return cdist_simd::cdist_impl(queries, targets, id, tqdm, cpu_count, prefix_weight,
                                          prefix_threshold, prefix_cap);
        });
}

QV_NAMESPACE_END
