// Local scores that need no matrix: non-positive moves, equal substitution
// scores, identical inputs, free gaps (an LCS) and disjoint alphabets.
//
// Every known result is the exact zero-floored Smith-Waterman score with a
// linear gap score: H(i, 0) = H(0, j) = 0 and
//   H(i, j) = max(0, H(i-1, j-1) + s(i, j), H(i-1, j) + gap, H(i, j-1) + gap).
// An unknown result makes no claim; the caller runs its kernel.
#pragma once

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

struct KnownScore {
    int64_t score = 0;  // meaningful only when `known`
    bool known = false;
};

// The local score when match and mismatch are both `s`.
int64_t closed_form_equal_scores(uint64_t n, uint64_t m, int64_t s, int64_t g);

// One symbol of b in the bit-parallel LCS: V = X & ~(X - ((V << 1) | 1))
// with X = mask | V, the shift carrying and the subtraction borrowing across
// the words from the lowest.
void lcs_advance(uint64_t *v, const uint64_t *mask, uint64_t words);

// Longest common subsequence, bit-parallel over 64-bit words of `a`.
uint64_t lcs_length(const uint8_t *a, uint64_t n, const uint8_t *b, uint64_t m);

// Channel form: ids of a prepared pair with the caller's 64-bit scores.
KnownScore closed_form_local_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, int64_t match_score, int64_t mismatch_score,
                                   int64_t gap_score);

// 8-bit token form: scores already narrowed to the 8-bit kernel; they are
// sign-extended, so the result equals the channel form's for equal values.
KnownScore closed_form_local_score(const uint8_t *query, uint64_t n, const uint8_t *target,
                                   uint64_t m, int8_t match_score, int8_t mismatch_score,
                                   int8_t gap_score);

QV_NAMESPACE_END
