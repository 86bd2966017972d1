// The two alignment records handed to Python: AlignmentResult (with the
// aligned sequences themselves) and AlignmentPath (operations, CIGAR and the
// column counts; traceback/path_records.hpp, which needs no Python).  Both
// are plain values; the traceback code fills them and returns them by
// value, and the binding layer moves them into their Python objects.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>

#include "core/config.hpp"
#include "module/gil.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// aligned_query and aligned_target each hold one strong reference: a copy
// takes new ones, a move hands them over and leaves the source holding none.
// Copies, moves and destruction need the interpreter lock.  For object
// inputs they hold the caller's own elements, often the last references.
struct AlignmentResult : AlignmentSpan {
    SafeCopyable<> aligned_query;
    SafeCopyable<> aligned_target;
    std::string operations;
};

// The __repr__ texts: the score, the two spans and the operations (result)
// or the CIGAR (path); never the sequences or the counts.
std::string alignment_result_repr(const AlignmentResult &r);
std::string alignment_path_repr(const AlignmentPath &p);

void bind_alignment_result(nb::module_ &m);
void bind_alignment_path(nb::module_ &m);

QV_NAMESPACE_END
