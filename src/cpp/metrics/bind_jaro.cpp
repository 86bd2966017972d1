// Python functions of the Jaro and Jaro-Winkler similarities.
#include <cmath>

#include "intake/byte_view.hpp"
#include "intake/encode.hpp"
#include "metrics/jaro.hpp"
#include "metrics/jaro_many.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/top_k.hpp"
#include "metrics/visit.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Longest byte length, for the query or any target, that the multi-target vector road takes. A
// single longer input sends the whole call to the per-target road.
constexpr size_t kVectorRoadLimit = 256;

// Jaro kernel for encoded token sequences, chosen by JaroTable according to token width.
struct JaroKernel {
    template <class T>
    static double run(const NoArgs &, const std::vector<T> &q, const std::vector<T> &t) {
        return jaro_score(q, t);
    }
};
using JaroTable = VisitTable<JaroKernel, NoArgs, double>;

// Common-prefix kernel for encoded inputs. The argument block is the prefix cap, so the result
// never exceeds it.
struct PrefixKernel {
    template <class T>
    static uint64_t run(const uint64_t &cap, const std::vector<T> &q, const std::vector<T> &t) {
        return common_prefix_length(q, t, cap);
    }
};
using JaroPrefixTable = VisitTable<PrefixKernel, uint64_t, uint64_t>;

// Both the Jaro score and the prefix length encode through this one call, so the two roads agree
// on how inputs become tokens.
EncodedPair encode_for_jaro(nb::handle query, nb::handle target) {
    return encode_pair(query, target, 1, -1, -1, -1, 0);
}

// Byte road when both inputs are byte-compatible. Otherwise the inputs are encoded and the table
// dispatches on their width.
double jaro_pair(nb::handle query, nb::handle target) {
    const uint8_t qk = byte_kind(query.ptr());
    const uint8_t tk = byte_kind(target.ptr());
    if (qk && tk) {
        const ByteView q = byte_view(query.ptr(), qk);
        const ByteView t = byte_view(target.ptr(), tk);
        return jaro_score_bytes(q.data, size_t(q.length), t.data, size_t(t.length));
    }
    EncodedPair pair = encode_for_jaro(query, target);
    return JaroTable::visit(kJaroWidthMessage, NoArgs{}, pair.query, pair.target);
}

// Computes the plain Jaro score first and adds the prefix only when it is needed. For example,
// with threshold 0.7 and a score of 0.6, it returns 0.6 without looking at prefixes.
double jaro_winkler_pair(nb::handle query, nb::handle target, const JaroWinklerParams &params) {
    const double sim = jaro_pair(query, target);
    // A NaN threshold compares false, so it applies the boost.
    if (params.prefix_threshold > sim) return sim;
    const uint8_t qk = byte_kind(query.ptr());
    const uint8_t tk = byte_kind(target.ptr());
    uint64_t prefix;
    if (qk && tk) {
        const ByteView q = byte_view(query.ptr(), qk);
        const ByteView t = byte_view(target.ptr(), tk);
        prefix = common_prefix_length(q.data, size_t(q.length), t.data, size_t(t.length),
                                      params.prefix_cap);
    } else {
        // The encoded road encodes the pair again here for the prefix count.
        EncodedPair pair = encode_for_jaro(query, target);
        prefix = JaroPrefixTable::visit(kJaroWidthMessage, params.prefix_cap, pair.query,
                                        pair.target);
    }
    // winkler_boost combines the score, the capped common prefix and the weight.
    return winkler_boost(sim, prefix, params.prefix_weight);
}

// Byte view of an input the vector road can take, or false.
bool vector_road_view(nb::handle obj, ByteView &view) {
    // The view is filled in even when it is too long; the caller only trusts it when true is
    // returned.
    const uint8_t kind = byte_kind(obj.ptr());
    if (!kind) return false;
    view = byte_view(obj.ptr(), kind);
    return size_t(view.length) <= kVectorRoadLimit;
}

}  // namespace

// An empty result means the vector road declined: the query or some target is not byte-compatible
// or longer than kVectorRoadLimit. With zero targets it is also empty, and the per-target road
// then returns empty too.
std::vector<double> jaro_similarities_simd(nb::handle query, const nb::tuple &targets) {
    ByteView q;
    if (!vector_road_view(query, q)) return {};
    const size_t n = targets.size();
    std::vector<const uint8_t *> data(n);
    std::vector<uint64_t> lengths(n);
    size_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
        ByteView t;
        if (!vector_road_view(PyTuple_GET_ITEM(targets.ptr(), i), t)) return {};
        data[i] = t.data;
        lengths[i] = uint64_t(t.length);
        // jaro_multi is given the longest target length along with the per-target lengths.
        longest = std::max(longest, size_t(t.length));
    }
    std::vector<double> out(n);
    jaro_multi(q.data, size_t(q.length), data.data(), lengths.data(), n, longest, out.data());
    return out;
}

std::vector<double> jaro_winkler_similarities_simd(nb::handle query, const nb::tuple &targets,
                                                   const JaroWinklerParams &params) {
    // An empty result passes the decline on, so jaro_winkler_scores falls back to the per-target
    // road.
    std::vector<double> out = jaro_similarities_simd(query, targets);
    if (out.empty()) return out;
    // The vector road has established that every input is byte-compatible.
    const ByteView q = byte_view(query.ptr(), byte_kind(query.ptr()));
    for (size_t i = 0; i < out.size(); ++i) {
        const double sim = out[i];
        // Same rule as jaro_winkler_pair: scores below the threshold keep their plain value, and a
        // NaN threshold boosts every score.
        if (params.prefix_threshold > sim) continue;
        PyObject *target = PyTuple_GET_ITEM(targets.ptr(), i);
        const ByteView t = byte_view(target, byte_kind(target));
        const uint64_t prefix = common_prefix_length(q.data, size_t(q.length), t.data,
                                                     size_t(t.length), params.prefix_cap);
        // Computes sim + prefix·weight·(1 − sim) in one rounding. For example, sim 0.8, prefix 3
        // and weight 0.1 give 0.8 + 0.3·0.2 = 0.86.
        out[i] = std::fma(double(prefix) * params.prefix_weight, 1.0 - sim, sim);
    }
    return out;
}

// Each target goes through jaro_pair, so byte-compatible pairs still use the byte road one at a
// time.
std::vector<double> jaro_similarities_per_target(nb::handle query, const nb::tuple &targets) {
    std::vector<double> out(targets.size(), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = jaro_pair(query, PyTuple_GET_ITEM(targets.ptr(), i));
    return out;
}

std::vector<double> jaro_winkler_similarities_per_target(nb::handle query,
                                                         const nb::tuple &targets,
                                                         const JaroWinklerParams &params) {
    std::vector<double> out(targets.size(), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = jaro_winkler_pair(query, PyTuple_GET_ITEM(targets.ptr(), i), params);
    return out;
}

// Vector road first; the per-target road runs only when the vector road returns empty.
std::vector<double> jaro_scores(nb::handle query, const nb::tuple &items) {
    std::vector<double> out = jaro_similarities_simd(query, items);
    if (out.empty()) out = jaro_similarities_per_target(query, items);
    return out;
}

std::vector<double> jaro_winkler_scores(nb::handle query, const nb::tuple &items,
                                        const JaroWinklerParams &params) {
    std::vector<double> out = jaro_winkler_similarities_simd(query, items, params);
    if (out.empty()) out = jaro_winkler_similarities_per_target(query, items, params);
    return out;
}

void bind_jaro_similarity(nb::module_ &m) {
    def_row<Args::M>(m, "jaro_similarity",
        [](nb::object query, nb::object target) { return jaro_pair(query, target); });
}

void bind_jaro_winkler_similarity(nb::module_ &m) {
    def_row<Args::J>(m, "jaro_winkler_similarity",
        [](nb::object query, nb::object target, double prefix_weight, double prefix_threshold,
           uint64_t prefix_cap) {
            // The Python argument order (weight, threshold, cap) is rearranged into the params
            // order (cap, weight, threshold).
            return jaro_winkler_pair(query, target,
                                     {prefix_cap, prefix_weight, prefix_threshold});
        });
}

void bind_jaro_similarities(nb::module_ &m) {
    def_row<Args::MStar>(m, "jaro_similarities",
        [](nb::object query, nb::object targets) {
            backend_available();
            // items is the tuple that every scoring road below indexes into.
            const Safe<nb::tuple> items = snapshot_targets(targets);
            return to_numpy(jaro_scores(query, items));
        });
}

void bind_jaro_winkler_similarities(nb::module_ &m) {
    def_row<Args::JStar>(m, "jaro_winkler_similarities",
        [](nb::object query, nb::object targets, double prefix_weight, double prefix_threshold,
           uint64_t prefix_cap) {
            backend_available();
            const Safe<nb::tuple> items = snapshot_targets(targets);
            return to_numpy(
                jaro_winkler_scores(query, items, {prefix_cap, prefix_weight, prefix_threshold}));
        });
}

void bind_jaro_top_k(nb::module_ &m) {
    def_row<Args::K>(m, "jaro_top_k",
        [](nb::object query, nb::object targets, uint64_t k) {
            const Safe<nb::tuple> items = snapshot_targets(targets);
            backend_available();
            // Scores come from the same two-road jaro_scores; the flag passed to select_top_k is
            // true.
            return select_top_k(items, jaro_scores(query, items), k, true);
        });
}

void bind_jaro_winkler_top_k(nb::module_ &m) {
    def_row<Args::JaroWinklerTopK>(m, "jaro_winkler_top_k",
        [](nb::object query, nb::object targets, uint64_t k, double prefix_weight,
           double prefix_threshold, uint64_t prefix_cap) {
            const Safe<nb::tuple> items = snapshot_targets(targets);
            backend_available();
            return select_top_k(
                items, jaro_winkler_scores(query, items, {prefix_cap, prefix_weight, prefix_threshold}),
                k, true);
        });
}

QV_NAMESPACE_END
