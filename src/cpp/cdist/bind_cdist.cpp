// `cdist`: every query against every target as one NumPy matrix, rows
// computed with the interpreter lock released, on the calling thread or on
// worker threads.
#include <algorithm>
#include <type_traits>

#include "cdist/bulk_inputs.hpp"
#include "cdist/rows.hpp"
#include "cdist_runtime/snapshot.hpp"
#include "cdist_runtime/workers.hpp"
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

// What every row reads; written before any row runs.
struct RowContext {
    const BulkInputs *inputs;
    int32_t scorer;
    PrefixParams prefix;
    int64_t *int_cells;   // the integer matrix, or null
    double *float_cells;  // the float matrix, or null
    bool has_bar;
};

// Row i writes cells (i, start ..) and, when symmetric, their mirrors
// (.., i): no two rows write one cell.
class RowBody {
public:
    explicit RowBody(const RowContext &ctx) : ctx_(ctx) {}

    uint64_t operator()(uint64_t i, RowGuard &guard) {
        const BulkInputs &in = *ctx_.inputs;
        const InputSnapshot &t = in.targets();
        const uint64_t n_t = in.n_targets();
        const uint64_t start = in.same ? i + 1 : 0;
        if (start >= n_t) return 0;
        const uint64_t count = n_t - start;
        const uint8_t *q = in.queries.data[i];
        const uint64_t lq = in.queries.lengths[i];
        if (ctx_.int_cells) {
            int64_t *row = ctx_.int_cells + i * n_t;
            if (!distance_row(ctx_.scorer, q, lq, t.data.data() + start, t.lengths.data() + start,
                              count, row + start, scratch_, guard))
                return 0;
            if (in.same)
                for (uint64_t j = start; j < n_t; ++j) ctx_.int_cells[j * n_t + i] = row[j];
        } else {
            double *row = ctx_.float_cells + i * n_t;
            if (!similarity_row(ctx_.scorer, q, lq, t.data.data() + start,
                                t.lengths.data() + start, count, ctx_.prefix, 0.0, row + start,
                                scratch_, guard))
                return 0;
            if (in.same)
                for (uint64_t j = start; j < n_t; ++j) ctx_.float_cells[j * n_t + i] = row[j];
        }
        return ctx_.has_bar ? in.row_weight(i) : 0;
    }

private:
    const RowContext &ctx_;
    RowScratch scratch_;
};

template <class T>
void run_matrix(const BulkInputs &in, int32_t scorer, const PrefixParams &prefix,
                MatrixBuffer<T> &matrix, nb::handle bar, uint64_t cpu_count) {
    RowContext ctx{&in, scorer, prefix, nullptr, nullptr, bar.is_valid()};
    if constexpr (std::is_same_v<T, int64_t>)
        ctx.int_cells = matrix.data();
    else
        ctx.float_cells = matrix.data();
    std::vector<RowBody> bodies(size_t(worker_count(cpu_count, in.n_queries())), RowBody(ctx));
    run_rows(in.n_queries(), bodies, false, bar.ptr(), "cdist");
}

}  // namespace

nb::object cdist_impl(nb::handle queries, nb::handle targets, int32_t scorer, nb::handle tqdm,
                      uint64_t cpu_count, double prefix_weight, double prefix_threshold,
                      uint64_t prefix_cap) {
    BulkInputs in;
    take_bulk_inputs(queries, targets, scorer, kMessages, in);
    const PrefixParams prefix{prefix_weight, prefix_threshold, prefix_cap};
    const uint64_t n_q = in.n_queries(), n_t = in.n_targets();

    auto run = [&](auto matrix, auto diagonal) -> nb::object {
        if (in.same)
            for (uint64_t i = 0; i < n_q; ++i) matrix.data()[i * n_t + i] = diagonal;
        nb::object bar;
        if (!tqdm.is_none()) bar = create_bar(tqdm, in.total_weight());
        if (in.has_pairs()) run_matrix(in, scorer, prefix, matrix, bar, cpu_count);
        if (bar.is_valid()) close_bar(bar);
        return matrix_to_numpy(matrix);
    };
    if (is_integer_scorer(scorer)) return run(allocate_int_matrix(n_q, n_t), int64_t(0));
    // An unknown id reaches here only without pairs: a zero float matrix.
    return run(allocate_float_matrix(n_q, n_t), is_float_scorer(scorer) ? 1.0 : 0.0);
}

}  // namespace cdist_simd

void bind_cdist(nb::module_ &m) {
    if constexpr (kPortableTier) {
        // The portable tier offers no bulk comparisons: the arguments are
        // converted and the scorer resolved, then the call is refused.
        def_row<Args::Cdist>(m, "cdist",
                             [](nb::object, nb::object, nb::object scorer, nb::object, uint64_t,
                                double, double, uint64_t) {
                                 resolve_scorer(scorer, cdist_simd::kUnknownScorer);
                                 raise_not_implemented_error(
                                     "cdist is not implemented for this backend; use a "
                                     "SIMD-capable backend (any non-generic).");
                             });
        return;
    }
    def_row<Args::Cdist>(m, "cdist",
                         [](nb::object queries, nb::object targets, nb::object scorer,
                            nb::object tqdm, uint64_t cpu_count, double prefix_weight,
                            double prefix_threshold, uint64_t prefix_cap) -> nb::object {
                             const int32_t id = resolve_scorer(scorer, cdist_simd::kUnknownScorer);
                             backend_available();
                             return cdist_simd::cdist_impl(queries, targets, id, tqdm, cpu_count,
                                                           prefix_weight, prefix_threshold,
                                                           prefix_cap);
                         });
}

QV_NAMESPACE_END
