// One query against many targets for the edit distances that have a
// multi-target byte kernel (Levenshtein, OSA).  Two roads with the same
// results: the byte road hands every target to the kernel at once, without
// the interpreter lock when the work is large; the per-target road runs the
// metric's single-pair road target by target.
#pragma once

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "intake/byte_view.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/visit.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

struct ManyDistances {
    std::vector<int64_t> distances;
    std::vector<uint64_t> longer;  // max(query length, target length) per target
};

namespace detail {

// Pointers and lengths of every target, or false as soon as one target is
// not byte-compatible (nothing is computed then).  The views stay valid as
// long as `targets` holds the objects.
inline bool view_byte_targets(const nb::tuple &targets, std::vector<const uint8_t *> &data,
                              std::vector<uint64_t> &lengths) {
    const size_t n = targets.size();
    data.assign(n, nullptr);
    lengths.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        PyObject *t = PyTuple_GET_ITEM(targets.ptr(), Py_ssize_t(i));
        uint8_t kind = byte_kind(t);
        if (!kind) return false;
        ByteView v = byte_view(t, kind);
        data[i] = v.data;
        lengths[i] = uint64_t(v.length);
    }
    return true;
}

}  // namespace detail

// Metric provides:
//   static constexpr uint64_t max_byte_query;   longest query of the byte road
//   static void multi(query, length, data, lengths, count, cutoffs, out);
//   static PairDistance pair(nb::handle query, nb::handle target, uint64_t cutoff);
// `targets` is the call's own snapshot: it keeps every target alive while
// the kernel reads their buffers without the lock (the caller's `query`
// argument keeps the query alive).
template <class Metric>
ManyDistances many_distances(nb::handle query, const nb::tuple &targets, uint64_t cutoff) {
    const size_t n = targets.size();
    ManyDistances r;
    const uint8_t qkind = byte_kind(query.ptr());
    if (qkind) {
        const ByteView q = byte_view(query.ptr(), qkind);
        const uint64_t L = uint64_t(q.length);
        std::vector<const uint8_t *> data;
        std::vector<uint64_t> lengths;
        if (L - 1 <= Metric::max_byte_query - 1 && detail::view_byte_targets(targets, data, lengths)) {
            r.distances.assign(n, 0);
            auto run = [&] {
                std::vector<int64_t> cutoffs;
                if (cutoff != kNoCutoff) cutoffs.assign(n, int64_t(cutoff));
                Metric::multi(q.data, L, data.data(), lengths.data(), n,
                              cutoffs.empty() ? nullptr : cutoffs.data(), r.distances.data());
            };
            if (L * uint64_t(n) > kReleaseLockSteps) {
                // Re-taken when the scope ends, also by an exception.
                nb::gil_scoped_release unlocked;
                run();
            } else {
                run();
            }
            r.longer.resize(n);
            for (size_t i = 0; i < n; ++i) r.longer[i] = std::max(L, lengths[i]);
            return r;
        }
    }
    r.distances.reserve(n);
    r.longer.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        PairDistance p = Metric::pair(query, targets[i], cutoff);
        r.distances.push_back(int64_t(p.distance));
        r.longer.push_back(std::max(p.query_length, p.target_length));
    }
    return r;
}

inline std::vector<double> normalized(const ManyDistances &r) {
    std::vector<double> out(r.distances.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = normalize_by_longer(uint64_t(r.distances[i]), r.longer[i], 0);
    return out;
}

QV_NAMESPACE_END
