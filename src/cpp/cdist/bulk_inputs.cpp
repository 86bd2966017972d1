// Snapshots and checks of the all-pairs front ends.
#include "cdist/bulk_inputs.hpp"

QV_NAMESPACE_BEGIN

namespace {

[[noreturn]] void raise_not_implemented(const char *message) {
    PyErr_SetString(PyExc_NotImplementedError, message);
    throw nb::python_error();
}

// Raises NotImplementedError at the first entry longer than kSimdCap, so a length of exactly 256
// passes; the message takes the index, the length and the cap, in that order.
void check_cap(const InputSnapshot &s, const char *message) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.lengths[i] > kSimdCap) {
            PyErr_Format(PyExc_NotImplementedError, message, i, size_t(s.lengths[i]),
                         size_t(kSimdCap));
            throw nb::python_error();
        }
    }
}

}  // namespace

uint64_t BulkInputs::row_weight(uint64_t i) const {
    // When same, row i pairs only with the targets after it (i < j), so its weight starts at
    // suffix[i + 1]. Example: targets of lengths 3, 0, 2 give suffix {6, 3, 2, 0}; a same call's
    // row 0 with a 4-byte query weighs 4 x 3 = 12.
    const uint64_t start = same ? i + 1 : 0;
    const uint64_t lq = queries.lengths[i];
    return (lq ? lq : 1) * suffix[start];
}

uint64_t BulkInputs::total_weight() {
    const InputSnapshot &t = targets();
    // Must run before any row_weight call. The extra last entry stays 0, so a same call's last row
    // weighs 0.
    suffix.assign(t.size() + 1, 0);
    // Counts down from n_t - 1 to 0 and does nothing for no targets.
    for (size_t j = t.size(); j-- > 0;) {
        const uint64_t lt = t.lengths[j];
        suffix[j] = suffix[j + 1] + (lt ? lt : 1);
    }
    uint64_t total = 0;
    for (uint64_t i = 0; i < n_queries(); ++i) total += row_weight(i);
    return total;
}

void take_bulk_inputs(nb::handle queries, nb::handle targets, int32_t scorer,
                      const BulkMessages &messages, BulkInputs &out) {
    // The two arguments' identity, not their equality, decides same; when same, no target snapshot
    // is taken.
    out.same = queries.is(targets);
    if (!snapshot(queries, out.queries)) raise_not_implemented(messages.queries_kind);
    if (!out.same && !snapshot(targets, out.own_targets))
        raise_not_implemented(messages.targets_kind);
    check_cap(out.queries, messages.query_cap);
    if (!out.same) check_cap(out.own_targets, messages.target_cap);

    const InputSnapshot &t = out.targets();
    // Skipped when both sides are empty. The reference length is the first query's, or the first
    // target's when there are no queries.
    if (is_hamming_scorer(scorer) && out.n_queries() + out.n_targets() > 0) {
        const uint64_t reference = out.n_queries() ? out.queries.lengths[0] : t.lengths[0];
        for (size_t k = 1; k < out.n_queries(); ++k) {
            if (out.queries.lengths[k] != reference) {
                PyErr_Format(PyExc_ValueError, messages.hamming_query, size_t(reference), k,
                             size_t(out.queries.lengths[k]));
                throw nb::python_error();
            }
        }
        // When same, the targets are the queries just checked.
        if (!out.same) {
            for (size_t m = 0; m < t.size(); ++m) {
                if (t.lengths[m] != reference) {
                    PyErr_Format(PyExc_ValueError, messages.hamming_target, size_t(reference), m,
                                 size_t(t.lengths[m]));
                    throw nb::python_error();
                }
            }
        }
    }
    // An unknown id raises only when some pair would be computed, so empty inputs or a single item
    // against itself pass.
    if (!is_known_scorer(scorer) && out.has_pairs()) {
        PyErr_Format(PyExc_RuntimeError, "cdist: unexpected double-valued scorer (%d)",
                     int(scorer));
        throw nb::python_error();
    }
}

QV_NAMESPACE_END
