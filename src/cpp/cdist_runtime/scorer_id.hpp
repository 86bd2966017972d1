// The scorer ids of the bulk comparisons, by name: the one table that the
// bulk code, the scorer registry and the bindings share (the package's
// `Scorer` enumeration has the same values).  A scorer id at run time is
// any int32 a caller passes; these names are the twelve it may mean.
#pragma once

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace scorer_id {

enum Id : int32_t {
    levenshtein = 0,
    levenshtein_normalized = 1,
    damerau_levenshtein = 2,
    damerau_levenshtein_normalized = 3,
    hamming = 4,
    hamming_normalized = 5,
    jaro = 6,
    jaro_winkler = 7,
    indel = 8,
    indel_normalized = 9,
    true_damerau_levenshtein = 10,
    true_damerau_levenshtein_normalized = 11,
};

inline constexpr int32_t kCount = 12;

constexpr uint32_t bit(Id id) { return uint32_t(1) << unsigned(id); }

// The ids whose values are integer distances; every other known id gives a
// similarity.
inline constexpr uint32_t kIntegerMask =
    bit(levenshtein) | bit(damerau_levenshtein) | bit(hamming) | bit(indel) |
    bit(true_damerau_levenshtein);
inline constexpr uint32_t kFloatMask = ((uint32_t(1) << kCount) - 1) & ~kIntegerMask;
static_assert(kIntegerMask == 0x515 && kFloatMask == 0xAEA);

// The distance id under a normalized edit id (the similarity of
// levenshtein_normalized is that of the levenshtein distance, and so on);
// any other id is returned as it is.
constexpr int32_t distance_of(int32_t id) {
    switch (id) {
    case levenshtein_normalized: return levenshtein;
    case damerau_levenshtein_normalized: return damerau_levenshtein;
    case hamming_normalized: return hamming;
    case indel_normalized: return indel;
    case true_damerau_levenshtein_normalized: return true_damerau_levenshtein;
    default: return id;
    }
}

constexpr bool is_jaro(int32_t id) { return id == jaro || id == jaro_winkler; }

}  // namespace scorer_id

QV_NAMESPACE_END
