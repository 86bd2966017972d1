// The one-query-many-targets metric kernels of the portable tier: each
// target is scored on its own by the single-pair byte kernels, with the
// results and cutoff rule of the vector tiers' many-target kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/config.hpp"
#include "metrics/indel.hpp"
#include "metrics/jaro.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/osa.hpp"

QV_NAMESPACE_BEGIN

namespace per_target_kernels {

struct Kernels {
    // Nothing here is worth giving the interpreter lock away for.
    static constexpr uint64_t release_lock_steps = std::numeric_limits<uint64_t>::max();

    static void jaro(const uint8_t *query, size_t lq, const uint8_t *const *data,
                     const uint64_t *lengths, size_t n, size_t, double *out) {
        for (size_t i = 0; i < n; ++i)
            out[i] = jaro_score_bytes(query, lq, data[i], size_t(lengths[i]));
    }
    static void levenshtein(const uint8_t *query, uint64_t m, const uint8_t *const *data,
                            const uint64_t *lengths, uint64_t n, const int64_t *cutoffs,
                            int64_t *out) {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = int64_t(levenshtein_distance_bytes(query, m, data[i], lengths[i],
                                                        cutoffs ? uint64_t(cutoffs[i]) : kNoCutoff));
    }
    static void osa(const uint8_t *query, uint64_t m, const uint8_t *const *data,
                    const uint64_t *lengths, uint64_t n, const int64_t *cutoffs, int64_t *out) {
        for (uint64_t i = 0; i < n; ++i) {
            const int64_t d = int64_t(osa_distance(query, m, data[i], lengths[i]));
            out[i] = cutoffs && d > cutoffs[i] ? cutoffs[i] + 1 : d;
        }
    }
    static void indel(const uint8_t *query, uint64_t m, const uint8_t *const *data,
                      const uint64_t *lengths, uint64_t n, int64_t *out) {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = int64_t(indel_distance_bytes(query, m, data[i], lengths[i]));
    }
};

}  // namespace per_target_kernels

QV_NAMESPACE_END
