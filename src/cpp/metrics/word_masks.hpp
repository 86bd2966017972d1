// Match masks of a query: bit i is set when query[i] is the symbol.  Up to 64
// symbols one word per symbol, above that W = ceil(m / 64) words (bit i in
// word i / 64).  Bytes index a table; wider tokens go through a hash map,
// where an absent token has the all-zero mask.  Also the length rule and the
// entry points of the metrics that run on such words.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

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

// W words per symbol, symbol-major: the W words of byte s are contiguous.
struct ByteBlockMasks {
    size_t words;
    std::vector<uint64_t> table;

    ByteBlockMasks(const uint8_t *query, size_t m) : words((m + 63) / 64), table(256 * words, 0) {
        for (size_t i = 0; i < m; ++i)
            table[size_t(query[i]) * words + i / 64] |= uint64_t(1) << (i % 64);
    }
    const uint64_t *operator()(uint8_t s) const { return table.data() + size_t(s) * words; }
};

template <class T>
class TokenBlockMasks {
    std::unordered_map<T, std::vector<uint64_t>> masks_;
    std::vector<uint64_t> zero_;

   public:
    TokenBlockMasks(const T *query, size_t m) : zero_((m + 63) / 64, 0) {
        masks_.max_load_factor(1.0f);
        for (size_t i = 0; i < m; ++i) {
            auto &mask = masks_[query[i]];
            if (mask.empty()) mask.assign(zero_.size(), 0);
            mask[i / 64] |= uint64_t(1) << (i % 64);
        }
    }
    // Stays valid for the life of the object.
    const uint64_t *operator()(T s) const {
        auto it = masks_.find(s);
        return it == masks_.end() ? zero_.data() : it->second.data();
    }
};

// Empty sides give the other length; the query's length alone picks the
// algorithm: Forms::bit_parallel on one word with masks of type WordMasks up
// to 64 symbols, Forms::blocks on W words with masks of type BlockMasks above.
template <class Forms, class WordMasks, class BlockMasks, class Sym>
uint64_t one_word_or_blocks(const Sym *q, size_t m, const Sym *t, size_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m > 64) return Forms::blocks(m, t, n, BlockMasks(q, m));
    return Forms::bit_parallel(m, t, n, WordMasks(q, m));
}

// The entry points of a metric with such Forms.  A byte query of 1 to 64
// symbols: its masks on the stack, nothing allocated.
template <class Forms>
uint64_t short_query_distance(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return Forms::bit_parallel(m, t, n, ByteWordMasks(q, m));
}

template <class Forms>
uint64_t byte_distance(const uint8_t *q, size_t m, const uint8_t *t, size_t n) {
    return one_word_or_blocks<Forms, ByteWordMasks, ByteBlockMasks>(q, m, t, n);
}

// Token sequences of every width: 8-bit tokens take the byte tables (the
// same distances as a hash map, without the lookups), wider tokens keep
// their masks in a hash map, where a token absent from the query has mask 0.
template <class Forms, class T>
uint64_t token_distance(const std::vector<T> &query, const std::vector<T> &target) {
    if constexpr (std::is_same_v<T, uint8_t>)
        return byte_distance<Forms>(query.data(), query.size(), target.data(), target.size());
    else
        return one_word_or_blocks<Forms, TokenWordMasks<T>, TokenBlockMasks<T>>(
            query.data(), query.size(), target.data(), target.size());
}

QV_NAMESPACE_END
