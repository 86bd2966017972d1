// The checks that every all-pairs front end runs on its two collections, in
// one order: byte snapshots, the 256-byte cap, equal lengths for Hamming and
// the known scorer ids.  Each front end names itself in its own messages.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "cdist_runtime/snapshot.hpp"
#include "core/config.hpp"

QV_NAMESPACE_BEGIN

inline constexpr uint64_t kSimdCap = 256;

struct BulkMessages {
    const char *queries_kind;    // NotImplementedError, queries not byte-compatible
    const char *targets_kind;    // the same for the targets
    const char *query_cap;       // "%zu" index, "%zu" length, "%zu" cap
    const char *target_cap;
    const char *hamming_query;   // "%zu" reference, "%zu" index, "%zu" length
    const char *hamming_target;
};

// Both collections; `same` when `targets` is the very `queries` object, and
// then the query snapshot serves both sides.
struct BulkInputs {
    InputSnapshot queries;
    InputSnapshot own_targets;
    bool same = false;

    const InputSnapshot &targets() const { return same ? queries : own_targets; }
    uint64_t n_queries() const { return queries.size(); }
    uint64_t n_targets() const { return targets().size(); }
    // Whether any pair is computed: (i, j) for all i, j, or i < j when same.
    bool has_pairs() const {
        return n_queries() >= 1 && n_targets() >= 1 && (!same || n_queries() >= 2);
    }
    // Sum of the weights of the computed pairs (wrapping), and per row.  Only
    // calls with a progress bar weigh their rows: total_weight fills
    // `suffix` first, before any worker runs, and row_weight reads it.
    uint64_t row_weight(uint64_t i) const;
    uint64_t total_weight();

    // suffix[j] = sum of max(lt, 1) over targets j .. n_t - 1 (wrapping),
    // once total_weight has run.
    std::vector<uint64_t> suffix;
};

// The largest of `lengths` (0 for none).
inline uint64_t longest(const std::vector<uint64_t> &lengths) {
    uint64_t m = 0;
    for (uint64_t l : lengths) m = l > m ? l : m;
    return m;
}

// Snapshots and checks the inputs; Hamming lengths for ids 4 and 5 when
// `hamming_ids` else only for 5; an id outside 0 to 11 with pairs to compute
// raises RuntimeError "cdist: unexpected double-valued scorer (%d)".
void take_bulk_inputs(nb::handle queries, nb::handle targets, int32_t scorer,
                      const BulkMessages &messages, BulkInputs &out);

QV_NAMESPACE_END
