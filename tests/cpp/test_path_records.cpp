// Operation strings, run lists, CIGAR text and the path records built from
// them.
#include <gtest/gtest.h>

#include <string>

#include "traceback/path_records.hpp"

using namespace quorvan;

namespace {

// Expected counters, in the order expect_counts compares them against an AlignmentPath.
struct Counts {
    uint64_t matches, mismatches, insertions, deletions, aligned_length;
};

void expect_counts(const AlignmentPath &p, Counts c) {
    EXPECT_EQ(p.matches, c.matches);
    EXPECT_EQ(p.mismatches, c.mismatches);
    EXPECT_EQ(p.insertions, c.insertions);
    EXPECT_EQ(p.deletions, c.deletions);
    EXPECT_EQ(p.aligned_length, c.aligned_length);
}

// Each run of one operation becomes its count followed by the operation, so a single symbol still
// gets the count 1.
TEST(PathRecords, FormatCigar) {
    EXPECT_EQ(format_cigar(""), "");
    EXPECT_EQ(format_cigar("==X=="), "2=1X2=");
    EXPECT_EQ(format_cigar("IIII"), "4I");
    EXPECT_EQ(format_cigar("===X==DD"), "3=1X2=2D");
    // A run of over a million symbols shows that counts are written in full, with no cap on the
    // number of digits.
    EXPECT_EQ(format_cigar(std::string(1234567, '=') + "D"), "1234567=1D");
}

TEST(PathRecords, RunsPushedBackwardsFormatForwards) {
    // A fresh list starts empty, with at least 64 runs reserved.
    OpRuns runs = make_op_runs();
    EXPECT_TRUE(runs.empty());
    EXPECT_GE(runs.capacity(), 64u);
    // push_deletion adds a 'D' just as push_op does: the following 'D' joins its run and makes a
    // count of 2.
    push_deletion(runs);
    push_op(runs, 'D');
    for (int i = 0; i < 3; ++i)
        push_op(runs, '=');
    // Equal operations pushed one after another share one run. A different operation starts a new
    // run at the back.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].op, 'D');
    EXPECT_EQ(runs[0].count, 2u);
    EXPECT_EQ(runs[1].op, '=');
    EXPECT_EQ(runs[1].count, 3u);
    // Runs are stored in push order but written last first, so the '=' run pushed after the
    // deletions comes out ahead of them.
    EXPECT_EQ(format_cigar_runs(runs), "3=2D");

    OpRuns other = make_op_runs();
    push_op(other, 'X');
    push_op(other, '=');
    push_op(other, '=');
    push_insertion(other);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[1].count, 2u);
    // Pushed as X, =, =, I, so the output reads in reverse as I, ==, X.
    EXPECT_EQ(format_cigar_runs(other), "1I2=1X");
    EXPECT_EQ(format_cigar_runs(make_op_runs()), "");
}

TEST(PathRecords, MakeAlignmentPath) {
    // The CIGAR and the counters are derived from the operation string: '=' matches, 'X'
    // mismatches, 'I' insertions, 'D' deletions, and every byte adds to aligned_length.
    const AlignmentPath p = make_alignment_path(-3, 1, 5, 2, 6, "==XDI");
    EXPECT_EQ(p.score, -3);
    EXPECT_EQ(p.query_start, 1u);
    EXPECT_EQ(p.query_end, 5u);
    EXPECT_EQ(p.target_start, 2u);
    EXPECT_EQ(p.target_end, 6u);
    EXPECT_EQ(p.operations, "==XDI");
    EXPECT_EQ(p.cigar, "2=1X1D1I");
    expect_counts(p, {2, 1, 1, 1, 5});
    // Another byte counts in the length only.
    expect_counts(make_alignment_path(0, 0, 0, 0, 0, "=M"), {1, 0, 0, 0, 2});
}

TEST(PathRecords, PathFromCigar) {
    // The counts in the CIGAR are expanded back into one byte per operation. The positions and
    // score are passed through as they are.
    const AlignmentPath ten = path_from_cigar(20, 0, 10, 3, 13, "10=");
    EXPECT_EQ(ten.operations, std::string(10, '='));
    EXPECT_EQ(ten.cigar, "10=");
    EXPECT_EQ(ten.target_start, 3u);
    expect_counts(ten, {10, 0, 0, 0, 10});

    const AlignmentPath mixed = path_from_cigar(1, 0, 4, 0, 4, "2=1X1D1I");
    EXPECT_EQ(mixed.operations, "==XDI");
    expect_counts(mixed, {2, 1, 1, 1, 5});

    // An operation with no count before it yields no operations and zero counters, but the CIGAR
    // text is kept as it was given.
    const AlignmentPath lone = path_from_cigar(0, 0, 0, 0, 0, "=");
    EXPECT_EQ(lone.operations, "");
    EXPECT_EQ(lone.cigar, "=");
    expect_counts(lone, {0, 0, 0, 0, 0});

    // 'M' is expanded like any other operation but, as in make_alignment_path, counts only toward
    // the length.
    const AlignmentPath other = path_from_cigar(0, 0, 0, 0, 0, "2M");
    EXPECT_EQ(other.operations, "MM");
    expect_counts(other, {0, 0, 0, 0, 2});

    // Digits with no operation after them are dropped: "5" gives nothing, and "3=12" keeps only
    // the three '='.
    EXPECT_EQ(path_from_cigar(0, 0, 0, 0, 0, "5").operations, "");
    EXPECT_EQ(path_from_cigar(0, 0, 0, 0, 0, "3=12").operations, "===");
}

TEST(PathRecords, EmptySidePath) {
    // Query only: 3 deletions cost one open plus two extends, -5 + 2 × -1 = -7.
    const AlignmentPath query_only = empty_side_path(3, 0, -5, -1, false);
    EXPECT_EQ(query_only.operations, "DDD");
    EXPECT_EQ(query_only.cigar, "3D");
    EXPECT_EQ(query_only.score, -7);
    EXPECT_EQ(query_only.query_end, 3u);
    EXPECT_EQ(query_only.target_end, 0u);
    expect_counts(query_only, {0, 0, 0, 3, 3});

    // Target only: 4 insertions cost -5 + 3 × -1 = -8.
    const AlignmentPath target_only = empty_side_path(0, 4, -5, -1, false);
    EXPECT_EQ(target_only.operations, "IIII");
    EXPECT_EQ(target_only.cigar, "4I");
    EXPECT_EQ(target_only.score, -8);
    EXPECT_EQ(target_only.target_end, 4u);
    expect_counts(target_only, {0, 0, 4, 0, 4});

    const AlignmentPath none = empty_side_path(0, 0, -5, -1, false);
    EXPECT_EQ(none.score, 0);
    EXPECT_EQ(none.operations, "");
    EXPECT_EQ(none.cigar, "");

    // With the last argument true, the result is the empty path whatever the lengths and
    // penalties, even positive ones such as 7 and 7.
    for (const AlignmentPath &p : {empty_side_path(3, 0, -5, -1, true),
                                   empty_side_path(0, 4, 7, 7, true), empty_alignment_path()}) {
        EXPECT_EQ(p.score, 0);
        EXPECT_EQ(p.query_start + p.query_end + p.target_start + p.target_end, 0u);
        EXPECT_EQ(p.operations, "");
        EXPECT_EQ(p.cigar, "");
        expect_counts(p, {0, 0, 0, 0, 0});
    }
}

TEST(PathRecords, TracePathSharesTheFirstFields) {
    TracePath t;
    t.score = 4;
    t.query_end = 2;
    t.target_end = 2;
    t.operations = "==";
    // The reference binds only because TracePath derives from AlignmentSpan, so the span reads the
    // same score and end fields.
    const AlignmentSpan &span = t;
    EXPECT_EQ(span.score, 4);
    EXPECT_EQ(span.query_end, 2u);
}

}  // namespace
