// The 8-bit symbol channel of the striped kernels: every symbol of a query
// and its target(s) becomes one channel id, at most 256 of them.
//
// Three encoders: a direct table indexed by code unit for strings of the
// 1- and 2-byte kinds (per thread, reset lazily), a hash map for strings
// with 4-byte characters, and a Python dict for sequences of objects.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/config.hpp"
#include "intake/encode.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

inline constexpr const char *kChannelLimitMessage =
    "Farrar token channel supports at most 256 distinct symbols";
inline constexpr uint64_t kChannelSymbolLimit = 256;

// Per-thread direct tables of 256 and 65536 entries, created on the thread's
// first use with every entry -1, each with the list of code points a call
// has set, so the next call clears only those.
struct ChannelLookupTable {
    std::vector<int16_t> ids;
    std::vector<uint32_t> touched;
};

struct ChannelLookupTables {
    ChannelLookupTable narrow;  // 256 entries
    ChannelLookupTable wide;    // 65536 entries
};

ChannelLookupTables &channel_lookup_tables();

// Only one lookup of a given size may be alive on a thread at a time:
// constructing one resets that thread's table.  Not copyable or movable,
// because `ids` and `touched` may point into the object itself.
struct DirectUnicodeLookup {
    uint64_t next_id = 0;
    int16_t *ids = nullptr;
    std::vector<uint32_t> *touched = nullptr;
    std::vector<int16_t> own_ids;
    std::vector<uint32_t> own_touched;
    uint64_t capacity = 0;  // entries behind `ids`; guards against a wider string

    explicit DirectUnicodeLookup(uint64_t size);
    DirectUnicodeLookup(const DirectUnicodeLookup &) = delete;
    DirectUnicodeLookup &operator=(const DirectUnicodeLookup &) = delete;
};

// 256 when every string has the 1-byte kind, 65536 when every one has the
// 1- or 2-byte kind, 0 (no direct table: use the hash map) otherwise.
// `so_far` folds several calls together; start from 256.
uint64_t direct_unicode_lookup_size(std::span<PyObject *const> strings, uint64_t so_far = 256);

std::vector<uint8_t> encode_direct_channel(PyObject *str, DirectUnicodeLookup &lookup);
// The same into `out` (replaced), reusing its buffer.
void encode_direct_channel(PyObject *str, DirectUnicodeLookup &lookup, std::vector<uint8_t> &out);

using UnicodeChannelMap = std::unordered_map<uint32_t, uint8_t>;
std::vector<uint8_t> encode_unicode_channel(PyObject *str, UnicodeChannelMap &map);

// Ids 0, 1, ... by first appearance through `dictionary` (Python hashing and
// equality, so 1, 1.0 and True are one symbol); `counter` is the number of
// ids handed out so far.
std::vector<uint8_t> encode_object_channel(const ItemRefs &items,
                                           PyObject *dictionary, uint64_t &counter);

// Distinct byte values over several byte runs.
uint64_t count_distinct_bytes(std::span<const std::vector<uint8_t> *const> runs);

QV_NAMESPACE_END
