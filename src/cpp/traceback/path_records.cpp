// CIGAR text and path records built from operation strings and run lists.
#include "traceback/path_records.hpp"

#include <charconv>

QV_NAMESPACE_BEGIN

namespace {

// The largest uint64_t has 20 decimal digits, so the 24-byte buffer always holds the text and
// to_chars cannot fail here; only the digits up to its returned end are appended.
void append_count(std::string &out, uint64_t count) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    out.append(digits, end);
}

// Adds a whole run at once to the counter of its letter; any other byte changes no counter, so the
// callers count it in aligned_length themselves.
void count_letter(AlignmentPath &path, char op, uint64_t count) {
    switch (op) {
        case '=': path.matches += count; break;
        case 'X': path.mismatches += count; break;
        case 'I': path.insertions += count; break;
        case 'D': path.deletions += count; break;
        default: break;
    }
}

// Assigns through the AlignmentSpan base only, so the operation text, CIGAR and every count keep
// their zero or empty defaults for the caller to fill.
AlignmentPath spans_only(int64_t score, uint64_t query_start, uint64_t query_end,
                         uint64_t target_start, uint64_t target_end) {
    AlignmentPath path;
    static_cast<AlignmentSpan &>(path) =
        AlignmentSpan{score, query_start, query_end, target_start, target_end};
    return path;
}

}  // namespace

OpRuns make_op_runs() {
    OpRuns runs;
    runs.reserve(64);
    return runs;
}

// i marks the start of a run and j moves past its last repeat, so each maximal run is written
// once: "===X==DD" gives runs of 3, 1, 2 and 2, that is "3=1X2=2D". An empty string gives empty
// text.
std::string format_cigar(std::string_view operations) {
    std::string out;
    out.reserve(operations.size());
    size_t i = 0;
    while (i < operations.size()) {
        size_t j = i + 1;
        while (j < operations.size() && operations[j] == operations[i])
            ++j;
        append_count(out, j - i);
        out += operations[i];
        i = j;
    }
    return out;
}

// Walkers push the end of the alignment first, so the runs are read back to front: the walk of
// "==DD" emits D, D, =, = and pushes {D,2}, {=,2}, which prints as "2=2D".
std::string format_cigar_runs(const OpRuns &runs) {
    std::string out;
    out.reserve(4 * runs.size());
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        append_count(out, run->count);
        out += run->op;
    }
    return out;
}

AlignmentPath make_alignment_path(int64_t score, uint64_t query_start, uint64_t query_end,
                                  uint64_t target_start, uint64_t target_end,
                                  std::string_view operations) {
    AlignmentPath path = spans_only(score, query_start, query_end, target_start, target_end);
    path.operations.assign(operations);
    path.cigar = format_cigar(operations);
    path.aligned_length = operations.size();
    for (char op : operations)
        count_letter(path, op, 1);
    return path;
}

AlignmentPath path_from_cigar(int64_t score, uint64_t query_start, uint64_t query_end,
                              uint64_t target_start, uint64_t target_end, std::string_view cigar) {
    AlignmentPath path = spans_only(score, query_start, query_end, target_start, target_end);
    path.cigar.assign(cigar);
    // Digits accumulate until a letter arrives: "12=" makes pending 1, then 12, then appends
    // twelve '=' and resets pending to 0.
    uint64_t pending = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            pending = pending * 10 + uint64_t(c - '0');
            continue;
        }
        path.operations.append(pending, c);
        path.aligned_length += pending;
        count_letter(path, c, pending);
        pending = 0;
    }
    return path;
}

AlignmentPath empty_side_path(uint64_t query_len, uint64_t target_len, int64_t gap_open,
                              int64_t gap_extend, bool local) {
    if (local)
        return empty_alignment_path();
    // Only the non-empty side has length k: query_len 3, target_len 0, gap_open -5, gap_extend -1
    // gives -5 + 2 x -1 = -7 and the operations "DDD".
    const uint64_t k = query_len > 0 ? query_len : target_len;
    // Wrapping arithmetic: the callers' score bound keeps the true value in
    // range, and no intermediate step may be undefined.
    const int64_t score =
        k == 0 ? 0 : int64_t(uint64_t(gap_open) + uint64_t(gap_extend) * (k - 1));
    // The deletions come before the insertions; with both sides empty the text is empty and the
    // score is 0.
    std::string operations(query_len, 'D');
    operations.append(target_len, 'I');
    return make_alignment_path(score, 0, query_len, 0, target_len, operations);
}

AlignmentPath empty_alignment_path() { return AlignmentPath{}; }

QV_NAMESPACE_END
