// Entry points of the AVX-512 instances of the multi-target kernels, for
// the tests; call only when avx512_available() is true.
#pragma once

#include <cstdint>

struct MultiArgs {
    const uint8_t *query;
    uint64_t query_length;
    const uint8_t *const *data;
    const uint64_t *lengths;
    uint64_t count;
    const int64_t *cutoffs;
    int64_t *out;
};

bool avx512_available();
void avx512_levenshtein_multi(const MultiArgs &a);
void avx512_osa_multi(const MultiArgs &a);
void avx512_indel_multi(const MultiArgs &a);
