// Match masks of a query of at most 64 symbols, one word per symbol: bit i is
// set when query[i] is the symbol.  Bytes index a table on the stack; wider
// tokens go through a hash map, where an absent token has mask 0.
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

QV_NAMESPACE_END
