// The three result forms of the masked striped local traceback (g <= 0):
// CIGAR text, TracePath and AlignmentPath, all from one fill and one walk,
// so for one input they trace the same alignment.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "traceback/masked_local_kernel.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

// The walk from the end cell, as a TracePath (Record = TracePath) or as an
// AlignmentPath with its CIGAR text and counts (Record = AlignmentPath).
template <class Record>
Record walk_masked_traceback(const uint8_t *query, const uint8_t *target,
                             const TracebackPlanes &planes, int64_t score, uint64_t query_end,
                             uint64_t target_end, uint64_t lanes) {
    std::string ops;
    ops.reserve(query_end + target_end);
    uint64_t i = query_end, j = target_end;
    walk_masked_planes(query, target, planes, i, j, lanes, [&](char op) { ops.push_back(op); });
    std::reverse(ops.begin(), ops.end());
    if constexpr (std::is_same_v<Record, AlignmentPath>) {
        return make_alignment_path(score, i, query_end, j, target_end, ops);
    } else {
        TracePath path;
        static_cast<AlignmentSpan &>(path) = AlignmentSpan{score, i, query_end, j, target_end};
        path.operations = std::move(ops);
        return path;
    }
}

// CIGAR text of the pair's alignment; "" when a side is empty or no cell is
// positive.  The runs are collected in walk order and written in forward
// order.
template <class T, template <class> class Ops, class Pair>
std::string masked_local_traceback_cigar(const Pair &pair, int64_t match, int64_t mismatch,
                                         int64_t gap) {
    TracebackPlanes planes(0, 0);
    const BestCell best = masked_local_pass<T, Ops>(pair, match, mismatch, gap, planes);
    if (best.score <= 0)
        return std::string();
    OpRuns runs = make_op_runs();
    uint64_t i = best.query_end, j = best.target_end;
    walk_masked_planes(pair.query.data(), pair.target.data(), planes, i, j, Ops<T>::lanes,
                       [&](char op) { push_op(runs, op); });
    return format_cigar_runs(runs);
}

// The pair's alignment as a TracePath (Record = TracePath) or an
// AlignmentPath; the all-zero record when a side is empty or no cell is
// positive.
template <class T, template <class> class Ops, class Record, class Pair>
Record masked_local_traceback_record(const Pair &pair, int64_t match, int64_t mismatch,
                                     int64_t gap) {
    TracebackPlanes planes(0, 0);
    const BestCell best = masked_local_pass<T, Ops>(pair, match, mismatch, gap, planes);
    if (best.score <= 0) {
        if constexpr (std::is_same_v<Record, AlignmentPath>)
            return empty_alignment_path();
        else
            return Record{};
    }
    return walk_masked_traceback<Record>(pair.query.data(), pair.target.data(), planes,
                                         best.score, best.query_end, best.target_end,
                                         Ops<T>::lanes);
}

template <class T, template <class> class Ops, class Pair>
TracePath masked_local_traceback(const Pair &pair, int64_t match, int64_t mismatch,
                                 int64_t gap) {
    return masked_local_traceback_record<T, Ops, TracePath>(pair, match, mismatch, gap);
}

QV_NAMESPACE_END
