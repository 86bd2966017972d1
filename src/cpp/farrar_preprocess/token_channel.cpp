// Channel encoders and the per-thread direct lookup tables.
#include "farrar_preprocess/token_channel.hpp"

#include <array>
#include <stdexcept>

#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr uint64_t kNarrowTable = 256;
constexpr uint64_t kWideTable = 65536;

ChannelLookupTable &thread_table(uint64_t size) {
    ChannelLookupTables &tables = channel_lookup_tables();
    ChannelLookupTable &table = size == kNarrowTable ? tables.narrow : tables.wide;
    if (table.ids.empty()) {
        table.ids.assign(size, -1);
        // Never more than 256 entries are set per call, so recording one
        // can never allocate (and never fail half-way).
        table.touched.reserve(kChannelSymbolLimit);
    }
    return table;
}

// Entries one past the largest code unit a string of this kind can hold.
uint64_t code_unit_range(int kind) {
    switch (kind) {
        case PyUnicode_1BYTE_KIND: return kNarrowTable;
        case PyUnicode_2BYTE_KIND: return kWideTable;
        default: return uint64_t(0x110000);
    }
}

}  // namespace

ChannelLookupTables &channel_lookup_tables() {
    thread_local ChannelLookupTables tables;
    return tables;
}

DirectUnicodeLookup::DirectUnicodeLookup(uint64_t size) {
    if (size == kNarrowTable || size == kWideTable) {
        ChannelLookupTable &table = thread_table(size);
        // Resetting here rather than on destruction also cleans up after an
        // earlier call on this thread that stopped with an error, at a cost
        // proportional to that call's alphabet.
        for (uint32_t c : table.touched)
            table.ids[c] = -1;
        table.touched.clear();
        ids = table.ids.data();
        touched = &table.touched;
    } else {
        own_ids.assign(size, -1);
        own_touched.reserve(kChannelSymbolLimit);
        ids = own_ids.data();
        touched = &own_touched;
    }
    capacity = size;
}

uint64_t direct_unicode_lookup_size(std::span<PyObject *const> strings, uint64_t so_far) {
    for (PyObject *s : strings) {
        if (so_far == 0)
            break;
        const int kind = PyUnicode_KIND(s);
        if (kind == PyUnicode_2BYTE_KIND)
            so_far = kWideTable;
        else if (kind != PyUnicode_1BYTE_KIND)
            so_far = 0;
    }
    return so_far;
}

std::vector<uint8_t> encode_direct_channel(PyObject *str, DirectUnicodeLookup &lookup) {
    std::vector<uint8_t> out;
    encode_direct_channel(str, lookup, out);
    return out;
}

void encode_direct_channel(PyObject *str, DirectUnicodeLookup &lookup, std::vector<uint8_t> &out) {
    const int kind = PyUnicode_KIND(str);
    const void *data = PyUnicode_DATA(str);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    if (n != 0 && code_unit_range(kind) > lookup.capacity)
        throw std::logic_error("direct channel table is narrower than the string's code units");
    out.resize(size_t(n));
    uint8_t *next = out.data();
    int16_t *ids = lookup.ids;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const uint32_t c = PyUnicode_READ(kind, data, i);
        if (ids[c] < 0) {
            if (lookup.next_id >= kChannelSymbolLimit)
                raise_value_error(kChannelLimitMessage);
            // Recorded before it is set: an entry is never set without being
            // in the list the next reset walks.
            lookup.touched->push_back(c);
            ids[c] = int16_t(lookup.next_id++);
        }
        *next++ = uint8_t(ids[c]);
    }
}

std::vector<uint8_t> encode_unicode_channel(PyObject *str, UnicodeChannelMap &map) {
    const int kind = PyUnicode_KIND(str);
    const void *data = PyUnicode_DATA(str);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    std::vector<uint8_t> out;
    out.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const uint32_t a = PyUnicode_READ(kind, data, i);
        auto found = map.find(a);
        if (found != map.end()) {
            out.push_back(found->second);
            continue;
        }
        if (map.size() >= kChannelSymbolLimit)
            raise_value_error(kChannelLimitMessage);
        const uint8_t id = uint8_t(map.size());
        map.emplace(a, id);
        out.push_back(id);
    }
    return out;
}

std::vector<uint8_t> encode_object_channel(const ItemRefs &items,
                                           PyObject *dictionary, uint64_t &counter) {
    std::vector<uint8_t> ids;
    ids.reserve(items.size());
    for (const nb::object &item : items) {
        // Hashing and equality may run Python code; `items` holds its own
        // references, so nothing read here can be freed meanwhile.
        PyObject *found = py::dict_get(dictionary, item.ptr());
        if (found) {
            const unsigned long id = PyLong_AsUnsignedLong(found);
            if (id == static_cast<unsigned long>(-1) && PyErr_Occurred())
                throw nb::python_error();
            ids.push_back(uint8_t(id));
            continue;
        }
        if (PyErr_Occurred())
            throw nb::python_error();
        if (counter >= kChannelSymbolLimit)
            raise_value_error(kChannelLimitMessage);
        nb::object id = nb::steal(PyLong_FromUnsignedLongLong(counter));
        if (!id.is_valid() || py::dict_set(dictionary, item.ptr(), id.ptr()) != 0)
            throw nb::python_error();
        ids.push_back(uint8_t(counter));
        ++counter;
    }
    return ids;
}

uint64_t count_distinct_bytes(std::span<const std::vector<uint8_t> *const> runs) {
    std::array<bool, 256> seen{};
    uint64_t distinct = 0;
    for (const std::vector<uint8_t> *run : runs)
        for (uint8_t b : *run)
            if (!seen[b]) {
                seen[b] = true;
                ++distinct;
            }
    return distinct;
}

QV_NAMESPACE_END
