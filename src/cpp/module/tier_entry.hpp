// The part of a tier's entry file that every tier shares: the processor
// check and the build's one-query-many-targets metric kernels.  Include it
// after the tier's backend header, which defines `BackendTraits` and, in the
// vector tiers, `MultiTargetOps`.
#pragma once

#include <cstring>

#include "metrics/multi_target.hpp"
#include "module/entry.hpp"
#include "module/runtime.hpp"

#ifdef QV_PORTABLE_TIER
#include "metrics/per_target_kernels.hpp"
#else
#include "metrics/jaro_multi.hpp"
#include "metrics/multi_kernels.hpp"
#include "metrics/query_block_kernels.hpp"
#endif

QV_NAMESPACE_BEGIN

// A test build may name features its processor check counts as present
// (QV_WAIVED_FEATURES, set by the entry file); every other clause is kept.
#ifndef QV_WAIVED_FEATURES
#define QV_WAIVED_FEATURES 0
#endif

bool backend_usable() noexcept {
    constexpr uint64_t need = BackendTraits::required_features & ~uint64_t(QV_WAIVED_FEATURES);
    return (processor_feature_word() & need) == need;
}

void backend_available() {
    if (!backend_usable()) {
        PyErr_SetString(PyExc_RuntimeError, BackendTraits::unavailable_message);
        throw nb::python_error();
    }
}

namespace {

#ifdef QV_PORTABLE_TIER
// Target by target with the single-pair byte kernels, the lock held.
using TierKernels = per_target_kernels::Kernels;
#else
// Several targets per vector step.
struct TierKernels {
    static constexpr uint64_t release_lock_steps =
        kReleaseLockStepsPerLane * MultiTargetOps::lanes;

    static void jaro(const uint8_t *query, size_t lq, const uint8_t *const *data,
                     const uint64_t *lengths, size_t n, size_t longest, double *out) {
        jaro_multi<MultiTargetOps>(query, lq, data, lengths, n, longest, out);
    }
    static void levenshtein(const uint8_t *query, uint64_t query_length,
                            const uint8_t *const *target_data, const uint64_t *target_lengths,
                            uint64_t count, const int64_t *cutoffs, int64_t *out) {
        levenshtein_simd::levenshtein_multi<MultiTargetOps>(query, query_length, target_data,
                                                            target_lengths, count, cutoffs, out);
    }
    static void osa(const uint8_t *query, uint64_t query_length,
                    const uint8_t *const *target_data, const uint64_t *target_lengths,
                    uint64_t count, const int64_t *cutoffs, int64_t *out) {
        levenshtein_simd::osa_multi<MultiTargetOps>(query, query_length, target_data,
                                                    target_lengths, count, cutoffs, out);
    }
    static void indel(const uint8_t *query, uint64_t query_length,
                      const uint8_t *const *target_data, const uint64_t *target_lengths,
                      uint64_t count, int64_t *out) {
        levenshtein_simd::indel_multi<MultiTargetOps>(query, query_length, target_data,
                                                      target_lengths, count, out);
    }
};
#endif

}  // namespace

const uint64_t kReleaseLockSteps = TierKernels::release_lock_steps;

void jaro_multi(const uint8_t *query, size_t lq, const uint8_t *const *data,
                const uint64_t *lengths, size_t n, size_t longest, double *out) {
    TierKernels::jaro(query, lq, data, lengths, n, longest, out);
}

namespace levenshtein_simd {

void levenshtein_multi(const uint8_t *query, uint64_t query_length,
                       const uint8_t *const *target_data, const uint64_t *target_lengths,
                       uint64_t count, const int64_t *cutoffs, int64_t *out) {
    TierKernels::levenshtein(query, query_length, target_data, target_lengths, count, cutoffs,
                             out);
}

void osa_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
               const uint64_t *target_lengths, uint64_t count, const int64_t *cutoffs,
               int64_t *out) {
    TierKernels::osa(query, query_length, target_data, target_lengths, count, cutoffs, out);
}

void indel_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
                 const uint64_t *target_lengths, uint64_t count, int64_t *out) {
    TierKernels::indel(query, query_length, target_data, target_lengths, count, out);
}

}  // namespace levenshtein_simd

namespace query_block {

#ifdef QV_PORTABLE_TIER
const size_t kVectorBytes = 8;
#else
const size_t kVectorBytes = QueryLaneOps<8>::vector_bytes;
#endif

void build(Block &block, unsigned bits, const uint8_t *const *queries, const uint64_t *lengths,
           size_t used) {
#ifdef QV_PORTABLE_TIER
    block.bits = bits;
    block.used = used;
    for (size_t l = 0; l < used; ++l) {
        block.query[l] = queries[l];
        block.query_length[l] = lengths[l];
    }
#else
    build_block(block, kVectorBytes, bits, queries, lengths, used);
#endif
}

void counts(int32_t metric, const Block &block, const uint8_t *const *data,
            const uint64_t *lengths, size_t n, uint8_t *tile) {
#ifdef QV_PORTABLE_TIER
    // One query at a time through the one-to-many kernels, the counts
    // written as the vector tiers write them.
    const size_t bytes = block.bits / 8;
    int64_t d[1];
    for (size_t l = 0; l < block.used; ++l) {
        const uint8_t *q = block.query[l];
        const uint64_t lq = block.query_length[l];
        for (size_t t = 0; t < n; ++t) {
            if (metric == 0)
                TierKernels::levenshtein(q, lq, data + t, lengths + t, 1, nullptr, d);
            else if (metric == 2)
                TierKernels::osa(q, lq, data + t, lengths + t, 1, nullptr, d);
            else
                TierKernels::indel(q, lq, data + t, lengths + t, 1, d);
            const uint64_t c = metric == 8 ? (lq + lengths[t] - uint64_t(d[0])) / 2 : uint64_t(d[0]);
            std::memcpy(tile + t * kVectorBytes + l * bytes, &c, bytes);  // little-endian
        }
    }
#else
    run_block<QueryLaneOps>(metric, block, data, lengths, n, tile);
#endif
}

void jaro_counts(const Block &block, const uint8_t *const *data, const uint64_t *lengths,
                 size_t n, uint8_t *tile) {
#ifdef QV_PORTABLE_TIER
    // The portable build's Jaro rows run one pair at a time (rows.cpp never
    // calls this); all counts 0.
    (void)block, (void)data, (void)lengths;
    std::memset(tile, 0, 2 * n * kVectorBytes);
#else
    run_jaro_block<QueryLaneOps>(block, data, lengths, n, tile);
#endif
}

}  // namespace query_block

QV_NAMESPACE_END
