// prepare_batch: route choice over the query and every target, one channel
// for all of them, bound from the longest target.
#include "farrar_preprocess/prepared_batch.hpp"

#include <algorithm>
#include <span>

#include "farrar_preprocess/token_channel.hpp"
#include "intake/encode.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace {

bool is_bytes(PyObject *o) { return Py_TYPE(o)->tp_flags & Py_TPFLAGS_BYTES_SUBCLASS; }
bool is_str(PyObject *o) { return Py_TYPE(o)->tp_flags & Py_TPFLAGS_UNICODE_SUBCLASS; }

// A tuple the call owns: the objects route runs Python code (iteration,
// hashing, equality) that could otherwise resize a caller's list while its
// item array is being walked.
Safe<nb::tuple> snapshot_batch_targets(nb::handle targets) {
    // A tuple comes back as it is; a list is copied into a new tuple below.
    PyObject *fast = py::fast(targets.ptr(), "targets must be a sequence of target sequences");
    if (!fast)
        throw nb::python_error();
    if (PyTuple_Check(fast))
        return nb::steal<nb::tuple>(fast);
    // Holds the fast reference, so it is released whether the tuple copy succeeds or throws.
    const Safe<> list = nb::steal(fast);
    PyObject *tuple = PyList_AsTuple(fast);
    if (!tuple)
        throw nb::python_error();
    return nb::steal<nb::tuple>(tuple);
}

}  // namespace

// Copies the payload into an owned vector; a non-bytes object or any other failure raises the
// pending Python error.
std::vector<uint8_t> copy_bytes(PyObject *bytes) {
    char *data = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(bytes, &data, &n) != 0)
        throw nb::python_error();
    return std::vector<uint8_t>(data, data + n);
}

PreparedBatchInput prepare_batch(nb::handle query, nb::handle targets, int64_t match,
                                 int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                 uint32_t width) {
    const Safe<nb::tuple> items = snapshot_batch_targets(targets);
    const size_t count = items.size();
    // The span points into the snapshot tuple's item array, so it stays valid while `items` lives,
    // and no caller code can resize it.
    std::span<PyObject *const> target_objects(PySequence_Fast_ITEMS(items.ptr()), count);
    PyObject *q = query.ptr();

    // Both flags start false for an empty batch, so zero targets never raise the mixed-kind error
    // and fall through to the object channel with the query alone.
    bool all_bytes = count != 0, all_str = count != 0;
    for (PyObject *t : target_objects) {
        all_bytes = all_bytes && is_bytes(t);
        all_str = all_str && is_str(t);
    }
    // Fires only when every target is the opposite kind to the query; targets of mixed kinds go to
    // the object channel instead.
    if ((is_bytes(q) && all_str) || (is_str(q) && all_bytes))
        raise_type_error("bytes and str inputs cannot be aligned directly against each other");

    PreparedBatchInput batch;
    batch.targets.reserve(count);
    if (is_bytes(q) && all_bytes) {
        batch.query = copy_bytes(q);
        for (PyObject *t : target_objects)
            batch.targets.push_back(copy_bytes(t));
        std::vector<const std::vector<uint8_t> *> runs{&batch.query};
        for (const std::vector<uint8_t> &t : batch.targets)
            runs.push_back(&t);
        batch.alphabet_size = count_distinct_bytes(runs);
    } else if (is_str(q) && all_str) {
        // The lookup size is accumulated over the query first, then all targets; a result of 0
        // selects the map-based channel below.
        uint64_t size = direct_unicode_lookup_size(std::span<PyObject *const>(&q, 1));
        size = direct_unicode_lookup_size(target_objects, size);
        if (size != 0) {
            // One lookup encodes the query and every target, so its final `next_id` is the
            // alphabet size of the whole batch.
            DirectUnicodeLookup lookup(size);
            batch.query = encode_direct_channel(q, lookup);
            for (PyObject *t : target_objects)
                batch.targets.push_back(encode_direct_channel(t, lookup));
            batch.alphabet_size = lookup.next_id;
        } else {
            UnicodeChannelMap map;
            batch.query = encode_unicode_channel(q, map);
            for (PyObject *t : target_objects)
                batch.targets.push_back(encode_unicode_channel(t, map));
            batch.alphabet_size = map.size();
        }
    } else {
        // Keyed by the caller's elements.
        const Safe<nb::dict> dictionary;
        {
            // Scoped so the query's item references are released before the targets are walked.
            const ItemRefs query_items = sequence_items(q, "query");
            batch.query = encode_object_channel(query_items, dictionary.ptr(), batch.alphabet_size);
        }
        for (PyObject *t : target_objects) {
            const ItemRefs target_items = sequence_items(t, "target");
            batch.targets.push_back(
                encode_object_channel(target_items, dictionary.ptr(), batch.alphabet_size));
        }
    }

    // With no targets, `longest` stays 0.
    uint64_t longest = 0;
    for (const std::vector<uint8_t> &t : batch.targets)
        longest = std::max<uint64_t>(longest, t.size());
    batch.score_bound =
        score_bound(batch.query.size(), longest, match, mismatch, gap_open, gap_extend);
    batch.width = uint8_t(resolve_width(automatic_width(batch.score_bound, 0), width));
    // An automatic width (0) sets no floor; an explicit width records the resolved width as the
    // floor.
    batch.width_floor = width == 0 ? 0 : batch.width;
    return batch;
}

QV_NAMESPACE_END
