// Visit tables of the edit distances: Levenshtein (with its cutoff as the
// argument block), restricted Damerau-Levenshtein and Indel.
#pragma once

#include "metrics/indel.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/osa.hpp"
#include "metrics/visit.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The argument block is the cutoff, passed through unchanged to levenshtein_distance on encoded
// sequences.
struct LevenshteinKernel {
    template <class T>
    static uint64_t run(const uint64_t &cutoff, const std::vector<T> &q, const std::vector<T> &t) {
        return levenshtein_distance(q, t, cutoff);
    }
};

// OSA has no cutoff, so its argument block is NoArgs.
struct OsaKernel {
    template <class T>
    static uint64_t run(const NoArgs &, const std::vector<T> &q, const std::vector<T> &t) {
        return osa_distance(q, t);
    }
};

struct IndelKernel {
    template <class T>
    static uint64_t run(const NoArgs &, const std::vector<T> &q, const std::vector<T> &t) {
        return indel_distance(q, t);
    }
};

}  // namespace detail

using LevenshteinTable = VisitTable<detail::LevenshteinKernel, uint64_t, uint64_t>;
using OsaTable = VisitTable<detail::OsaKernel, NoArgs, uint64_t>;
using IndelTable = VisitTable<detail::IndelKernel, NoArgs, uint64_t>;

// The token road of levenshtein_pair: the table dispatches on token width, with
// kLevenshteinWidthMessage passed for its error.
inline uint64_t levenshtein_visitor(uint64_t cutoff, const TokenSeq &q, const TokenSeq &t) {
    return LevenshteinTable::visit(kLevenshteinWidthMessage, cutoff, q, t);
}

// Token road of osa_pair, dispatched the same way without arguments.
inline uint64_t osa_visitor(const TokenSeq &q, const TokenSeq &t) {
    return OsaTable::visit(kOsaWidthMessage, NoArgs{}, q, t);
}

inline uint64_t indel_visitor(const TokenSeq &q, const TokenSeq &t) {
    return IndelTable::visit(kIndelWidthMessage, NoArgs{}, q, t);
}

// The single-pair road of each metric.
inline PairDistance levenshtein_pair(nb::handle query, nb::handle target, uint64_t cutoff) {
    // Both lambdas capture cutoff by reference, so the byte road and the token road apply the same
    // cutoff.
    return metric_pair(
        query, target,
        [&](const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
            return levenshtein_distance_bytes(q, m, t, n, cutoff);
        },
        [&](const TokenSeq &q, const TokenSeq &t) { return levenshtein_visitor(cutoff, q, t); });
}

inline PairDistance osa_pair(nb::handle query, nb::handle target) {
    return metric_pair(
        query, target,
        [](const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
            // The byte road wraps the overload of osa_distance that takes buffers and lengths.
            return osa_distance(q, m, t, n);
        },
        osa_visitor);
}

inline PairDistance indel_pair(nb::handle query, nb::handle target) {
    // The byte and token functions are passed directly, since Indel needs no captured arguments.
    return metric_pair(query, target, indel_distance_bytes, indel_visitor);
}

QV_NAMESPACE_END
