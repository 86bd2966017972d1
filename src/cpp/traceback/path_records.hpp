// The records every traceback reports an alignment in: operation letters,
// run lists built while walking backwards, CIGAR text, `AlignmentPath` and
// the lighter `TracePath`.  Pure value code: no Python objects, no state,
// no vector instructions.
//
// Operation letters, one per aligned column:
//   '=' query symbol against an equal target symbol   (one of each)
//   'X' query symbol against an unequal target symbol (one of each)
//   'D' query symbol against a gap                    (query only)
//   'I' target symbol against a gap                   (target only)
// 'D' consumes the query and 'I' the target.  The CIGAR text writes each
// maximal run of one letter as its decimal length and the letter (counts of
// 1 included): "===X==DD" is "3=1X2=2D".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// What every alignment record starts with: the score and the aligned spans,
// 0-based with exclusive ends.
struct AlignmentSpan {
    int64_t score = 0;
    uint64_t query_start = 0;
    uint64_t query_end = 0;
    uint64_t target_start = 0;
    uint64_t target_end = 0;
};

// The path of the path-information functions: the spans, the operation
// string in alignment order, its CIGAR text and its column counts.
struct AlignmentPath : AlignmentSpan {
    std::string operations;
    std::string cigar;
    uint64_t matches = 0;
    uint64_t mismatches = 0;
    uint64_t insertions = 0;
    uint64_t deletions = 0;
    uint64_t aligned_length = 0;
};

// The first six fields of `AlignmentPath`, without CIGAR and counts; what a
// traceback that only feeds an `AlignmentResult` needs to report.
struct TracePath : AlignmentSpan {
    std::string operations;
};

// One run of equal operation letters.
struct OpRun {
    char op;
    uint64_t count;  // at least 1
};

// Runs in traceback order: the last aligned column's run first.
using OpRuns = std::vector<OpRun>;

// An empty run list with room for 64 runs, so that short alignments never
// reallocate while a walker pushes.
OpRuns make_op_runs();

// Appends one column: a repeat of the last run's letter grows that run.
inline void push_op(OpRuns &runs, char op) {
    if (!runs.empty() && runs.back().op == op)
        ++runs.back().count;
    else
        runs.push_back(OpRun{op, 1});
}
inline void push_insertion(OpRuns &runs) { push_op(runs, 'I'); }
inline void push_deletion(OpRuns &runs) { push_op(runs, 'D'); }

// CIGAR text of an operation string in alignment order.
std::string format_cigar(std::string_view operations);

// CIGAR text, in alignment order, of runs pushed in traceback order.
std::string format_cigar_runs(const OpRuns &runs);

// The record of an operation string: CIGAR text and counts computed from
// it.  A byte that is none of the four letters counts in aligned_length
// only.
AlignmentPath make_alignment_path(int64_t score, uint64_t query_start, uint64_t query_end,
                                  uint64_t target_start, uint64_t target_end,
                                  std::string_view operations);

// The record of a CIGAR text, which is kept as given: each letter repeated
// by the decimal count before it (none: 0 times); counts as for
// make_alignment_path, other letters in aligned_length only; digits after
// the last letter are ignored.
AlignmentPath path_from_cigar(int64_t score, uint64_t query_start, uint64_t query_end,
                              uint64_t target_start, uint64_t target_end, std::string_view cigar);

// A pair with an empty side.  Local: the all-zero record.  Global: the
// query against gaps, then the target against gaps ("D" x query_len then
// "I" x target_len), scored gap_open + (k - 1) x gap_extend for the k
// symbols of the non-empty side (0 when both are empty).
AlignmentPath empty_side_path(uint64_t query_len, uint64_t target_len, int64_t gap_open,
                              int64_t gap_extend, bool local);

// Score 0, every span 0, empty texts, every count 0.
AlignmentPath empty_alignment_path();

QV_NAMESPACE_END
