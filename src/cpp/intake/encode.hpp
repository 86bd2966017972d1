// Python inputs as integer token sequences of one common width, with the
// score bound of the pair and the kernel width chosen from it.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "core/config.hpp"
#include "module/gil.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Alternative index i holds tokens of 8 << i bits.
using TokenSeq = std::variant<std::vector<uint8_t>, std::vector<uint16_t>,
                              std::vector<uint32_t>, std::vector<uint64_t>>;

// New references to the elements of an object input.  The last reference
// to an element (an iterator's fresh objects) may run Python code when it
// goes, so each is let go through let_go.
using ItemRefs = std::vector<Safe<>>;

enum class InputKind : uint8_t { Bytes = 0, Str = 1, Objects = 2 };

struct EncodedPair {
    InputKind input_kind = InputKind::Bytes;
    uint8_t width = 8;
    uint64_t max_token = 0;
    uint64_t score_bound = 0;
    TokenSeq query;
    TokenSeq target;
    // One strong reference per element of object inputs (empty otherwise),
    // so aligned sequences can be rebuilt from the caller's own objects.
    // Declared last: they are released first.
    ItemRefs query_items;
    ItemRefs target_items;
};

inline size_t token_count(const TokenSeq &s) {
    return std::visit([](const auto &v) { return v.size(); }, s);
}

// Bytes against str (either order) raises TypeError; two bytes or two str
// keep their kind; anything else is read as sequences of objects.
InputKind classify_pair(PyObject *query, PyObject *target);

// The string's code units in the alternative of its storage kind.
TokenSeq encode_str(PyObject *str, uint64_t &largest);

// New references to the elements of any iterable; `name` ("query",
// "target") only appears in the TypeError for a non-iterable.
ItemRefs sequence_items(PyObject *obj, const char *name);

// Ids 1, 2, ... by first appearance, shared through `dictionary`; equal
// hashable objects (1, 1.0, True) get one id.
std::vector<uint64_t> encode_objects(const ItemRefs &items, PyObject *dictionary,
                                     uint64_t &counter);

// (total length) x (largest absolute score), refused above 2^63 - 1.
uint64_t score_bound(uint64_t query_length, uint64_t target_length, int64_t match,
                     int64_t mismatch, int64_t gap_open, int64_t gap_extend);

// Narrowest of 8/16/32/64 whose signed range holds the bound and whose
// unsigned range holds the largest token.
uint32_t automatic_width(uint64_t bound, uint64_t max_token);

// Applies the caller's `width` argument (0 = automatic) to the automatic
// width, raising ValueError for an unknown or too narrow width.
uint32_t resolve_width(uint32_t automatic, uint32_t requested);

// `width` argument of the Python functions: None is 0; anything else must
// read as an unsigned 32-bit integer (otherwise std::bad_cast).
uint32_t width_from_object(nb::handle width);

TokenSeq cast_tokens(const TokenSeq &tokens, uint32_t width);

EncodedPair encode_pair(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width);

QV_NAMESPACE_END
