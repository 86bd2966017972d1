// The build's multi-target metric kernels: declared here for the binding
// code, defined by the tier's entry file with its vector operations.  Every
// caller runs the processor check first.  The kernels touch no Python
// object, so callers may run them without the interpreter lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// The one-to-many edit distances run their multi-target kernel without the
// interpreter lock above this many query-byte x target steps: the same work
// per vector step on every tier, so the threshold grows with the lanes.
inline constexpr uint64_t kReleaseLockStepsPerLane = 3000;
extern const uint64_t kReleaseLockSteps;

// out[i] = Jaro similarity of (query, target i) for i < n; lq and every
// length at most 256, `longest` at least every length (metrics/jaro_multi.hpp).
void jaro_multi(const uint8_t *query, size_t lq, const uint8_t *const *data,
                const uint64_t *lengths, size_t n, size_t longest, double *out);

namespace levenshtein_simd {

// Query of 1 to 256 bytes; cutoffs may be null.
void levenshtein_multi(const uint8_t *query, uint64_t query_length,
                       const uint8_t *const *target_data, const uint64_t *target_lengths,
                       uint64_t count, const int64_t *cutoffs, int64_t *out);

// Query of 1 to 256 bytes; cutoffs may be null.
void osa_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
               const uint64_t *target_lengths, uint64_t count, const int64_t *cutoffs,
               int64_t *out);

// Query of 1 to 256 bytes.
void indel_multi(const uint8_t *query, uint64_t query_length, const uint8_t *const *target_data,
                 const uint64_t *target_lengths, uint64_t count, int64_t *out);

}  // namespace levenshtein_simd

// Many short queries against the same targets at once: each query takes one
// lane of `bits` bits (8, 16, 32 or 64) of the build's vector, so a vector
// step serves a whole block of queries of at most `bits` bytes, and a
// target byte costs one load of its row of the block's match-mask table.
namespace query_block {

inline constexpr size_t kMaxVectorBytes = 64;
inline constexpr size_t kMaxLanes = kMaxVectorBytes;  // 8-bit lanes
inline constexpr size_t kByteValues = 256;
inline constexpr size_t kMaxTargetLength = 256;

// Bytes of the build's vector (16, 32 or 64; 8 on the portable build,
// which runs the blocks one pair at a time).
extern const size_t kVectorBytes;

// Queries per block with lanes of `bits` bits.
inline size_t lanes(unsigned bits) { return kVectorBytes * 8 / bits; }

// The lane data of one block of queries, built once per block; lane l of
// every row is a little-endian unsigned integer of `bits` bits at byte
// offset l x bits / 8.
struct Block {
    alignas(64) uint8_t masks[kByteValues * kMaxVectorBytes];  // row c: the bits of byte c
    alignas(64) uint8_t low[kMaxVectorBytes];     // the lane's query positions
    alignas(64) uint8_t top[kMaxVectorBytes];     // its last position (bit 0 when unused)
    alignas(64) uint8_t one[kMaxVectorBytes];     // bit 0
    alignas(64) uint8_t length[kMaxVectorBytes];  // its query length
    unsigned bits = 0;
    size_t used = 0;
    const uint8_t *query[kMaxLanes];
    uint64_t query_length[kMaxLanes];
};

// Fills `block` with `used` (at most lanes(bits)) queries of 1 to `bits`
// bytes.
void build(Block &block, unsigned bits, const uint8_t *const *queries,
           const uint64_t *lengths, size_t used);

// Counts of the block's queries against targets 0 .. n - 1: target t's
// vector of lane counts at tile + t x kVectorBytes (tile 64-byte aligned),
// lane l for query l.  Metric 0 (Levenshtein) and 2 (optimal string
// alignment): the distance modulo 2^bits, which is the distance itself for
// targets shorter than 2^bits (every value of the last row lies in
// [0, max(m, n)]); otherwise the distance is the value of [|n - m|, max(n,
// m)], a range of at most m < 2^bits values, with that residue.  Metric 8
// (Indel): the length of the longest common subsequence, d = m + n - 2 x
// count.  Every distance equals that of the one-to-many kernels without
// cutoffs.
void counts(int32_t metric, const Block &block, const uint8_t *const *data,
            const uint64_t *lengths, size_t n, uint8_t *tile);

// Jaro counts of the block's queries against targets 0 .. n - 1 (each at
// most 256 bytes): target t's vector of match counts at tile + 2t x
// kVectorBytes and of mismatched pairs (twice the transpositions, before
// halving) at tile + (2t + 1) x kVectorBytes, lane l for query l, the
// counts of jaro_score_short.  Not on the portable build.
void jaro_counts(const Block &block, const uint8_t *const *data, const uint64_t *lengths,
                 size_t n, uint8_t *tile);

}  // namespace query_block

QV_NAMESPACE_END
