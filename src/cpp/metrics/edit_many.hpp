// One query against many targets for the edit distances that have a
// multi-target byte kernel (Levenshtein, OSA, Indel).  Two roads with the
// same results: the byte road hands every target to the kernel at once,
// without the interpreter lock when the work is large; the per-target road
// runs the metric's single-pair road target by target.  The byte road runs
// only on a processor that passes the build's check, so the functions that
// make no check of their own (Indel) still run anywhere.
#pragma once

#include <nanobind/nanobind.h>

#include <algorithm>
#include <utility>
#include <cstdint>
#include <vector>

#include "intake/byte_view.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/multi_target.hpp"
#include "metrics/normalize.hpp"
#include "metrics/visit.hpp"
#include "module/gil.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

struct ManyDistances {
    std::vector<int64_t> distances;
    // The two lengths each distance was measured on (bytes on the byte road,
    // symbols otherwise), which the normalizers divide by; kept only when
    // asked for.  On the byte road every query length is `query_length` and
    // query_lengths stays empty.
    uint64_t query_length = 0;
    std::vector<uint64_t> query_lengths, target_lengths;

    uint64_t query_length_of(size_t i) const {
        return query_lengths.empty() ? query_length : query_lengths[i];
    }
};

namespace detail {

// The byte road's pointer and length arrays, kept per thread between calls
// so that a call with many targets does not fault in fresh pages for them;
// a buffer grown past kKeptTargets entries is given back after the call.
struct ByteTargetBuffers {
    static constexpr size_t kKeptTargets = size_t(1) << 18;  // 2 MiB per array
    std::vector<const uint8_t *> data;
    std::vector<uint64_t> lengths;

    static ByteTargetBuffers &of_this_thread() {
        thread_local ByteTargetBuffers buffers;
        return buffers;
    }
    // Releases oversized buffers when the call's use of them ends.
    struct Lease {
        ByteTargetBuffers &b;
        ~Lease() {
            if (b.data.capacity() > kKeptTargets) std::vector<const uint8_t *>().swap(b.data);
            if (b.lengths.capacity() > kKeptTargets) std::vector<uint64_t>().swap(b.lengths);
        }
    };
};

// Pointers and lengths of every target, or false as soon as one target is
// not byte-compatible (nothing is computed then).  The views stay valid as
// long as `targets` holds the objects.
inline bool view_byte_targets(const nb::tuple &targets, std::vector<const uint8_t *> &data,
                              std::vector<uint64_t> &lengths) {
    const size_t n = targets.size();
    data.resize(n);
    lengths.resize(n);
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
// With `with_lengths` false only the distances are filled in.
template <class Metric>
ManyDistances many_distances(nb::handle query, const nb::tuple &targets, uint64_t cutoff,
                             bool with_lengths = true) {
    const size_t n = targets.size();
    ManyDistances r;
    const uint8_t qkind = byte_kind(query.ptr());
    if (qkind) {
        const ByteView q = byte_view(query.ptr(), qkind);
        const uint64_t L = uint64_t(q.length);
        detail::ByteTargetBuffers &buffers = detail::ByteTargetBuffers::of_this_thread();
        const detail::ByteTargetBuffers::Lease lease{buffers};
        std::vector<const uint8_t *> &data = buffers.data;
        std::vector<uint64_t> &lengths = buffers.lengths;
        if (L - 1 <= Metric::max_byte_query - 1 && backend_usable() &&
            detail::view_byte_targets(targets, data, lengths)) {
            r.distances.assign(n, 0);
            auto run = [&] {
                std::vector<int64_t> cutoffs;
                if (cutoff != kNoCutoff) cutoffs.assign(n, int64_t(cutoff));
                Metric::multi(q.data, L, data.data(), lengths.data(), n,
                              cutoffs.empty() ? nullptr : cutoffs.data(), r.distances.data());
            };
            if (L * uint64_t(n) > kReleaseLockSteps) {
                // Re-taken when the scope ends, also by an exception.
                LockReleased unlocked;
                run();
            } else {
                run();
            }
            if (with_lengths) {
                r.query_length = L;
                r.target_lengths = lengths;
            }
            return r;
        }
    }
    r.distances.reserve(n);
    if (with_lengths) {
        r.query_lengths.reserve(n);
        r.target_lengths.reserve(n);
    }
    for (size_t i = 0; i < n; ++i) {
        PairDistance p = Metric::pair(query, targets[i], cutoff);
        r.distances.push_back(int64_t(p.distance));
        if (with_lengths) {
            r.query_lengths.push_back(p.query_length);
            r.target_lengths.push_back(p.target_length);
        }
    }
    return r;
}

// Each distance through normalize(distance, query length, target length).
template <class Normalize>
std::vector<double> normalized(const ManyDistances &r, Normalize &&normalize) {
    std::vector<double> out(r.distances.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = normalize(uint64_t(r.distances[i]), r.query_length_of(i), r.target_lengths[i]);
    return out;
}

// Levenshtein and OSA: by the longer of the two lengths.
inline std::vector<double> normalized(const ManyDistances &r) {
    return normalized(r, normalize_by_longer);
}

QV_NAMESPACE_END
