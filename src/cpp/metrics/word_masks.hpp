// Match masks of a query of at most 64 symbols, one word per symbol: bit i is
// set when query[i] is the symbol.  Bytes index a table on the stack; wider
// tokens go through a hash map, where an absent token has mask 0.  Also the
// length rule of the metrics that run on one such word.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

struct ByteWordMasks {
    uint64_t words[256];

    ByteWordMasks(const uint8_t *query, size_t m) {
        std::memset(words, 0, sizeof(words));
        for (size_t i = 0; i < m; ++i)
            words[query[i]] |= uint64_t(1) << i;
    }
    uint64_t operator()(uint8_t s) const { return words[s]; }
};

template <class T>
class TokenWordMasks {
    std::unordered_map<T, uint64_t> words_;

   public:
    TokenWordMasks(const T *query, size_t m) {
        words_.max_load_factor(1.0f);
        for (size_t i = 0; i < m; ++i)
            words_[query[i]] |= uint64_t(1) << i;
    }
    uint64_t operator()(T s) const {
        auto it = words_.find(s);
        return it == words_.end() ? uint64_t(0) : it->second;
    }
};

// Empty sides give the other length; the query's length alone picks the
// algorithm: Forms::bit_parallel with masks of type Masks up to 64 symbols,
// Forms::rows (a row program) above.
template <class Forms, class Masks, class Sym>
uint64_t one_word_or_rows(const Sym *q, size_t m, const Sym *t, size_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m > 64) return Forms::rows(q, m, t, n);
    return Forms::bit_parallel(m, t, n, Masks(q, m));
}

QV_NAMESPACE_END
