// Python functions of the Hamming metric.
#include <vector>

#include "intake/byte_view.hpp"
#include "intake/encode.hpp"
#include "metrics/hamming.hpp"
#include "metrics/normalize.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/top_k.hpp"
#include "metrics/visit.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Sets a Python ValueError that carries both lengths, then throws nb::python_error so the error
// reaches the caller. Being [[noreturn]], it can end an if-statement with no return after it.
[[noreturn]] void raise_unequal_pair(size_t query_length, size_t target_length) {
    PyErr_Format(PyExc_ValueError,
                 "Hamming requires equal-length inputs (query has length %zu, target has "
                 "length %zu)",
                 query_length, target_length);
    throw nb::python_error();
}

// Kernel that HammingTable picks by token width for encoded inputs. The length check comes first
// because hamming_distance is handed q.size() as the count for both sequences.
struct HammingKernel {
    template <class T>
    static uint64_t run(const NoArgs &, const std::vector<T> &q, const std::vector<T> &t) {
        if (q.size() != t.size()) raise_unequal_pair(q.size(), t.size());
        return hamming_distance(q, t, q.size());
    }
};
using HammingTable = VisitTable<HammingKernel, NoArgs, uint64_t>;

// One pair's result. Hamming only accepts equal lengths, so query_length is also the target's
// length, and the normalizer divides by it.
struct HammingPair {
    uint64_t distance;
    uint64_t query_length;
};

double similarity(const HammingPair &r) {
    return normalize_hamming(r.distance, r.query_length);
}

// Takes the byte road when byte_kind is nonzero for both inputs, comparing raw bytes directly.
// Otherwise both inputs are encoded into token sequences and the table runs the kernel for their
// width.
HammingPair hamming_pair(nb::handle query, nb::handle target) {
    uint8_t qk = byte_kind(query.ptr());
    uint8_t tk = byte_kind(target.ptr());
    if (qk && tk) {
        ByteView q = byte_view(query.ptr(), qk);
        ByteView t = byte_view(target.ptr(), tk);
        // The check has to come before the kernel, because hamming_distance_bytes reads q.length
        // bytes from both buffers.
        if (q.length != t.length) raise_unequal_pair(size_t(q.length), size_t(t.length));
        return {hamming_distance_bytes(q.data, t.data, size_t(q.length)), uint64_t(q.length)};
    }
    EncodedPair pair = encode_pair(query, target, 1, -1, -1, -1, 0);
    // kHammingWidthMessage is passed to the table for its error. The length returned is the
    // query's token count, not its byte count.
    uint64_t d = HammingTable::visit(kHammingWidthMessage, NoArgs{}, pair.query, pair.target);
    return {d, token_count(pair.query)};
}

// The byte-only pass: every target byte-compatible, or nothing (an empty
// result hands the call to the per-pair road).
std::vector<HammingPair> hamming_scores_bytes(nb::handle query, const nb::tuple &targets) {
    std::vector<HammingPair> out;
    const size_t n = targets.size();
    uint8_t qk = byte_kind(query.ptr());
    // An empty result here means the per-pair road should run. With zero targets that road also
    // returns an empty vector, so the result is the same.
    if (!qk || n == 0) return out;
    ByteView q = byte_view(query.ptr(), qk);
    std::vector<const uint8_t *> views(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject *t = PyTuple_GET_ITEM(targets.ptr(), Py_ssize_t(i));
        uint8_t tk = byte_kind(t);
        // A single target that is not byte-compatible makes the whole pass give up. No distance
        // has been computed yet, so nothing is lost.
        if (!tk) return out;
        ByteView v = byte_view(t, tk);
        // Unlike hamming_pair, this error names the target's index, e.g. target 3 of length 5
        // against a query of length 4.
        if (v.length != q.length) {
            PyErr_Format(PyExc_ValueError,
                         "Hamming requires equal-length inputs (target index %zu has length "
                         "%zu, query has length %zu)",
                         i, size_t(v.length), size_t(q.length));
            throw nb::python_error();
        }
        views[i] = v.data;
    }
    const size_t m = size_t(q.length);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back({m == 0 ? 0 : hamming_distance_bytes(q.data, views[i], m), uint64_t(m)});
    return out;
}

std::vector<HammingPair> hamming_many(nb::handle query, const nb::tuple &targets) {
    std::vector<HammingPair> out = hamming_scores_bytes(query, targets);
    // A length mismatch on the byte pass raises instead of returning empty, so it never reaches
    // this per-pair fallback.
    if (!out.empty()) return out;
    out.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i)
        out.push_back(hamming_pair(query, targets[i]));
    return out;
}

}  // namespace

// Raw distances, converted to int64_t for Python.
std::vector<int64_t> hamming_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<int64_t> out;
    for (const HammingPair &r : hamming_many(query, targets))
        out.push_back(int64_t(r.distance));
    return out;
}

// Each pair goes through similarity, which divides by the query length.
std::vector<double> hamming_normalized_scores(nb::handle query, const nb::tuple &targets) {
    std::vector<double> out;
    for (const HammingPair &r : hamming_many(query, targets))
        out.push_back(similarity(r));
    return out;
}

void bind_hamming_score(nb::module_ &m) {
    def_pair_value<hamming_pair, distance_of<HammingPair>>(m, "hamming_score");
}

void bind_hamming_normalized_score(nb::module_ &m) {
    def_pair_value<hamming_pair, similarity>(m, "hamming_normalized_score");
}

void bind_hamming_scores(nb::module_ &m) { def_scores(m, "hamming_scores", &hamming_scores); }

void bind_hamming_normalized_scores(nb::module_ &m) {
    def_scores(m, "hamming_normalized_scores", &hamming_normalized_scores);
}

void bind_hamming_top_k(nb::module_ &m) {
    // Uses the same scorer as hamming_scores. The flag is false here and true for the normalized
    // form below.
    def_top_k(m, "hamming_top_k", &hamming_scores, false);
}

void bind_hamming_normalized_top_k(nb::module_ &m) {
    def_top_k(m, "hamming_normalized_top_k", &hamming_normalized_scores, true);
}

QV_NAMESPACE_END
