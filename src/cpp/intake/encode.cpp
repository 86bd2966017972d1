// Token intake: classification, str code units, object ids, bound and width.
#include "intake/encode.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "module/runtime.hpp"

// Turns a pair of Python inputs into integer token sequences of one width and picks the kernel
// width. encode_pair classifies the pair, then copies bytes or str code units while tracking the
// largest unit, or maps objects to ids through one dict shared by query and target. It computes
// the score bound from the lengths and the largest scoring magnitude, resolves the width from that
// bound and the largest token, and converts both sequences to that width's alternative.
// classify_pair, sequence_items, score_bound, automatic_width and resolve_width are also called on
// their own by the channel preparer.
QV_NAMESPACE_BEGIN

namespace {

// The flag tests also accept subclasses of bytes and str.
bool is_bytes(PyObject *o) { return Py_TYPE(o)->tp_flags & Py_TPFLAGS_BYTES_SUBCLASS; }
bool is_str(PyObject *o) { return Py_TYPE(o)->tp_flags & Py_TPFLAGS_UNICODE_SUBCLASS; }

// Largest element: independent running maxima over 64-byte blocks, then one
// 32-byte block, then single elements.  The fixed-length inner loops carry no
// dependency between lanes, so the compiler turns them into vector maxima at
// the baseline instruction set.
template <class T>
T largest_unit(const T *data, size_t n) {
    // For uint16_t, wide is 32 and narrow 16: a 50-unit string runs one 32-unit block, one 16-unit
    // block, then units 48 and 49 singly.
    constexpr size_t wide = 64 / sizeof(T), narrow = 32 / sizeof(T);
    T lanes[wide] = {};
    size_t i = 0;
    for (; i + wide <= n; i += wide)
        for (size_t k = 0; k < wide; ++k)
            lanes[k] = std::max(lanes[k], data[i + k]);
    for (; i + narrow <= n; i += narrow)
        for (size_t k = 0; k < narrow; ++k)
            lanes[k] = std::max(lanes[k], data[i + k]);
    // Lanes never written stay 0, which cannot exceed the true maximum of unsigned data; an empty
    // input yields 0.
    T top = 0;
    for (size_t k = 0; k < wide; ++k)
        top = std::max(top, lanes[k]);
    for (; i < n; ++i)
        top = std::max(top, data[i]);
    return top;
}

template <class T>
std::vector<T> copy_units(const void *data, size_t n, uint64_t &largest) {
    std::vector<T> out(n);
    // The copy is skipped for n of 0, where out.data() may be null.
    if (n)
        std::memcpy(out.data(), data, n * sizeof(T));
    largest = largest_unit(out.data(), n);
    return out;
}

std::vector<uint8_t> bytes_tokens(PyObject *obj, uint64_t &largest) {
    char *data = nullptr;
    Py_ssize_t n = 0;
    // The checked call raises for a non-bytes object, and the pending Python error is rethrown as
    // a C++ exception.
    if (PyBytes_AsStringAndSize(obj, &data, &n) != 0)
        throw nb::python_error();
    return copy_units<uint8_t>(data, size_t(n), largest);
}

}  // namespace

InputKind classify_pair(PyObject *query, PyObject *target) {
    const bool qb = is_bytes(query), tb = is_bytes(target);
    const bool qs = is_str(query), ts = is_str(target);
    // Mixed bytes and str is refused before the same-kind tests; bytes against a list falls
    // through to Objects.
    if ((qb && ts) || (qs && tb))
        raise_type_error("bytes and str inputs cannot be aligned directly against each other");
    if (qb && tb) return InputKind::Bytes;
    if (qs && ts) return InputKind::Str;
    return InputKind::Objects;
}

TokenSeq encode_str(PyObject *str, uint64_t &largest) {
    const size_t n = size_t(PyUnicode_GET_LENGTH(str));
    const void *data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        // `largest` receives the biggest code unit, such as 233 for a 1-byte string whose largest
        // character is 'é'.
        case PyUnicode_1BYTE_KIND: return copy_units<uint8_t>(data, n, largest);
        case PyUnicode_2BYTE_KIND: return copy_units<uint16_t>(data, n, largest);
        case PyUnicode_4BYTE_KIND: return copy_units<uint32_t>(data, n, largest);
        default: raise_type_error("unsupported Python Unicode storage kind");
    }
}

ItemRefs sequence_items(PyObject *obj, const char *name) {
    std::string message = std::string(name) +
                          " must be bytes, str, or a sequence of immutable hashable objects";
    PyObject *fast = py::fast(obj, message.c_str());
    if (!fast)
        throw nb::python_error();
    // owner releases the fast sequence on return, while out keeps its own reference to every
    // element.
    const Safe<> owner = nb::steal(fast);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject **items = PySequence_Fast_ITEMS(fast);
    // New references are taken before any Python code can run again, so a
    // list mutated later cannot leave us with freed items.
    ItemRefs out;
    out.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        out.emplace_back(nb::borrow(items[i]));
    return out;
}

std::vector<uint64_t> encode_objects(const ItemRefs &items, PyObject *dictionary,
                                     uint64_t &counter) {
    std::vector<uint64_t> ids;
    ids.reserve(items.size());
    for (const nb::object &item : items) {
        // Hashes and compares the item (its __hash__ / __eq__).
        PyObject *found = py::dict_get(dictionary, item.ptr());
        if (found) {
            // Found values are ids this function stored, all between 1 and counter.
            ids.push_back(PyLong_AsUnsignedLongLong(found));
            continue;
        }
        if (PyErr_Occurred())
            throw nb::python_error();
        if (counter == std::numeric_limits<uint64_t>::max())
            raise_overflow_error("too many unique objects to serialize into 64-bit tokens");
        // counter is raised before use, so the first new object gets id 1 and counter ends equal
        // to the largest id handed out.
        ++counter;
        nb::object id = nb::steal(PyLong_FromUnsignedLongLong(counter));
        if (!id.is_valid() || py::dict_set(dictionary, item.ptr(), id.ptr()) != 0)
            throw nb::python_error();
        ids.push_back(counter);
    }
    return ids;
}

uint64_t score_bound(uint64_t query_length, uint64_t target_length, int64_t match,
                     int64_t mismatch, int64_t gap_open, int64_t gap_extend) {
    auto magnitude = [](int64_t v) {
        // The negation is done in uint64_t, so INT64_MIN gives 2^63 without signed overflow.
        return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    };
    const uint64_t m = std::max({magnitude(match), magnitude(mismatch), magnitude(gap_open),
                                 magnitude(gap_extend)});
    constexpr const char *message = "alignment score bound exceeds the 64-bit kernel capacity";
    uint64_t n = 0;
    if (__builtin_add_overflow(query_length, target_length, &n))
        raise_overflow_error(message);
    // An empty pair or all-zero scores give bound 0, which selects width 8.
    if (n == 0 || m == 0)
        return 0;
    uint64_t bound = 0;
    // Lengths 100 and 200 with gap_open -10 as the largest magnitude give 300 x 10 = 3000.
    if (__builtin_mul_overflow(n, m, &bound) ||
        bound > uint64_t(std::numeric_limits<int64_t>::max()))
        raise_overflow_error(message);
    return bound;
}

uint32_t automatic_width(uint64_t bound, uint64_t max_token) {
    // Bounds are compared with signed maxima and tokens with unsigned maxima: bound 3000 with
    // largest token 200 gives 16.
    if (bound <= 127 && max_token <= 255) return 8;
    if (bound <= 32767 && max_token <= 65535) return 16;
    if (bound <= 2147483647u && max_token <= 4294967295u) return 32;
    return 64;
}

uint32_t resolve_width(uint32_t automatic, uint32_t requested) {
    if (requested == 0)
        return automatic;
    if (requested != 8 && requested != 16 && requested != 32 && requested != 64)
        raise_value_error("width must be None, 0, 8, 16, 32, or 64");
    // With automatic 16, a requested 8 raises, while 32 or 64 is returned as asked.
    if (requested < automatic)
        raise_value_error("width cannot be narrower than the automatically selected kernel width");
    return requested;
}

uint32_t width_from_object(nb::handle width) {
    // None maps to 0, meaning automatic; a negative value or one above the uint32_t range raises
    // std::bad_cast.
    if (width.is_none())
        return 0;
    int64_t v = object_to_int64(width);
    if (v < 0 || v > int64_t(std::numeric_limits<uint32_t>::max()))
        throw std::bad_cast();
    return uint32_t(v);
}

TokenSeq cast_tokens(const TokenSeq &tokens, uint32_t width) {
    return std::visit(
        [&](const auto &src) -> TokenSeq {
            auto convert = [&](auto zero) -> TokenSeq {
                using T = decltype(zero);
                // Each element is converted to T; encode_pair always passes a width at least its
                // automatic width, which holds max_token, so no token changes value there.
                return std::vector<T>(src.begin(), src.end());
            };
            switch (width) {
                case 8: return convert(uint8_t{});
                case 16: return convert(uint16_t{});
                case 32: return convert(uint32_t{});
                case 64: return convert(uint64_t{});
                default: raise_type_error("unsupported kernel bit width");
            }
        },
        tokens);
}

EncodedPair encode_pair(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                        int64_t gap_open, int64_t gap_extend, uint32_t width) {
    EncodedPair pair;
    pair.input_kind = classify_pair(query.ptr(), target.ptr());
    TokenSeq q, t;
    uint64_t q_top = 0, t_top = 0;
    switch (pair.input_kind) {
        case InputKind::Bytes:
            q = bytes_tokens(query.ptr(), q_top);
            t = bytes_tokens(target.ptr(), t_top);
            break;
        case InputKind::Str:
            q = encode_str(query.ptr(), q_top);
            t = encode_str(target.ptr(), t_top);
            break;
        case InputKind::Objects: {
            pair.query_items = sequence_items(query.ptr(), "query");
            pair.target_items = sequence_items(target.ptr(), "target");
            // Keyed by the caller's elements.
            const Safe<> dictionary = nb::steal(PyDict_New());
            if (!dictionary.is_valid())
                throw nb::python_error();
            uint64_t counter = 0;
            q = encode_objects(pair.query_items, dictionary.ptr(), counter);
            t = encode_objects(pair.target_items, dictionary.ptr(), counter);
            // The last id handed out is also the largest, so both maxima equal counter.
            q_top = t_top = counter;
            break;
        }
    }
    pair.max_token = std::max(q_top, t_top);
    pair.score_bound =
        score_bound(token_count(q), token_count(t), match, mismatch, gap_open, gap_extend);
    pair.width = uint8_t(resolve_width(automatic_width(pair.score_bound, pair.max_token), width));
    // ctz(width / 8) maps widths 8, 16, 32, 64 to alternative indices 0, 1, 2, 3; a sequence
    // already in that alternative is moved, any other is converted.
    auto fits = [&](const TokenSeq &s) { return s.index() == size_t(__builtin_ctz(pair.width / 8)); };
    pair.query = fits(q) ? std::move(q) : cast_tokens(q, pair.width);
    pair.target = fits(t) ? std::move(t) : cast_tokens(t, pair.width);
    return pair;
}

QV_NAMESPACE_END
