// prepare_pair: classification, channel encoding, score bound and width.
#include "farrar_preprocess/prepared_pair.hpp"

#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/token_channel.hpp"
#include "intake/encode.hpp"

// Turns a query and a target into 8-bit channel ids with a score bound and a kernel width, either
// into a fresh PreparedPair or into one reused across calls. PairLease hands out a thread-local
// PreparedPair whose id buffers survive between calls, guarded by a thread-local busy flag. A
// lease taken while that flag is set uses its own member pair instead. prepare_pair_into resets
// the scalar fields, encodes according to the pair's kind, then derives the bound and width from
// the encoded lengths.
QV_NAMESPACE_BEGIN

namespace {

// The unchecked macros rely on classify_pair having already found a bytes object; assign keeps
// out's existing capacity.
void assign_bytes(std::vector<uint8_t> &out, PyObject *bytes) {
    const auto *data = reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(bytes));
    out.assign(data, data + PyBytes_GET_SIZE(bytes));
}

// Ids above this many bytes are given back when a lease ends.
constexpr std::size_t kRetainedPairBytes = std::size_t(4) << 20;

PreparedPair &thread_pair() {
    thread_local PreparedPair pair;
    return pair;
}

bool &thread_pair_busy() {
    thread_local bool busy = false;
    return busy;
}

}  // namespace

// pair_ starts at the private own_ and switches to the shared pair only when no lease on this
// thread holds it.
PairLease::PairLease() : pair_(&own_), shared_(!thread_pair_busy()) {
    if (shared_) {
        thread_pair_busy() = true;
        pair_ = &thread_pair();
    }
}

// Only the lease that claimed the shared pair clears the busy flag; a private lease leaves it
// untouched.
PairLease::~PairLease() {
    if (!shared_)
        return;
    // With 3 MiB and 2 MiB of capacity the total passes 4 MiB, so the pair is replaced and its
    // memory freed; smaller buffers stay for the next call.
    if (pair_->query.capacity() + pair_->target.capacity() > kRetainedPairBytes)
        *pair_ = PreparedPair();
    thread_pair_busy() = false;
}

PreparedPair prepare_pair(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                          int64_t gap_open, int64_t gap_extend, uint32_t width) {
    PreparedPair pair;
    prepare_pair_into(pair, query, target, match, mismatch, gap_open, gap_extend, width, true);
    return pair;
}

void prepare_pair_into(PreparedPair &pair, nb::handle query, nb::handle target, int64_t match,
                       int64_t mismatch, int64_t gap_open, int64_t gap_extend, uint32_t width,
                       bool count_bytes) {
    // A reused pair still holds the previous call's values; with count_bytes false the bytes route
    // never writes alphabet_size, so it must start at 0.
    pair.width = 8;
    pair.alphabet_size = 0;
    pair.score_bound = 0;
    switch (classify_pair(query.ptr(), target.ptr())) {
        case InputKind::Bytes: {
            assign_bytes(pair.query, query.ptr());
            assign_bytes(pair.target, target.ptr());
            if (count_bytes) {
                const std::vector<uint8_t> *runs[] = {&pair.query, &pair.target};
                pair.alphabet_size = count_distinct_bytes(runs);
            }
            break;
        }
        case InputKind::Str: {
            PyObject *const strings[] = {query.ptr(), target.ptr()};
            // A nonzero size means both strings are of the 1- or 2-byte kind, so a direct table is
            // used; otherwise the hash map.
            if (const uint64_t size = direct_unicode_lookup_size(strings)) {
                DirectUnicodeLookup lookup(size);
                encode_direct_channel(query.ptr(), lookup, pair.query);
                encode_direct_channel(target.ptr(), lookup, pair.target);
                pair.alphabet_size = lookup.next_id;
            } else {
                UnicodeChannelMap map;
                pair.query = encode_unicode_channel(query.ptr(), map);
                pair.target = encode_unicode_channel(target.ptr(), map);
                pair.alphabet_size = map.size();
            }
            break;
        }
        case InputKind::Objects: {
            const ItemRefs query_items = sequence_items(query.ptr(), "query");
            const ItemRefs target_items = sequence_items(target.ptr(), "target");
            // Keyed by the caller's elements.
            const Safe<nb::dict> dictionary;
            // alphabet_size doubles as the shared counter, so target ids continue after the
            // query's and the final value is the distinct count.
            pair.query = encode_object_channel(query_items, dictionary.ptr(), pair.alphabet_size);
            pair.target = encode_object_channel(target_items, dictionary.ptr(), pair.alphabet_size);
            break;
        }
    }
    pair.score_bound = score_bound(pair.query.size(), pair.target.size(), match, mismatch,
                                   gap_open, gap_extend);
    // Channel ids fit 8 bits, so max_token is 0: lengths 10 and 20 with largest score 5 give bound
    // 150, above 127, hence width 16, and an explicit 8 raises ValueError.
    pair.width = uint8_t(resolve_width(automatic_width(pair.score_bound, 0), width));
    pair.width_floor = width == 0 ? 0 : pair.width;
}

QV_NAMESPACE_END
