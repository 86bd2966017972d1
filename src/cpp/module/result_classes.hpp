// The two alignment records handed to Python: AlignmentResult (with the
// aligned sequences themselves) and AlignmentPath (operations, CIGAR and the
// column counts).  Both are plain values; the traceback code fills them and
// returns them by value, and the binding layer moves them into their Python
// objects.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// What both records share: the score and the aligned spans, 0-based with
// exclusive ends.
struct AlignmentSpan {
    int64_t score = 0;
    uint64_t query_start = 0;
    uint64_t query_end = 0;
    uint64_t target_start = 0;
    uint64_t target_end = 0;
};

// aligned_query and aligned_target each hold one strong reference: a copy
// takes new ones, a move hands them over and leaves the source holding none.
// Copies, moves and destruction need the interpreter lock.
struct AlignmentResult : AlignmentSpan {
    nb::object aligned_query;
    nb::object aligned_target;
    std::string operations;
};

struct AlignmentPath : AlignmentSpan {
    std::string operations;
    std::string cigar;
    uint64_t matches = 0;
    uint64_t mismatches = 0;
    uint64_t insertions = 0;
    uint64_t deletions = 0;
    uint64_t aligned_length = 0;
};

// The __repr__ texts: the score, the two spans and the operations (result)
// or the CIGAR (path); never the sequences or the counts.
std::string alignment_result_repr(const AlignmentResult &r);
std::string alignment_path_repr(const AlignmentPath &p);

void bind_alignment_result(nb::module_ &m);
void bind_alignment_path(nb::module_ &m);

QV_NAMESPACE_END
