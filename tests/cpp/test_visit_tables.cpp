// The sixteen entries of the edit-distance tables: the four same-width
// entries run the kernel, the twelve others raise the table's RuntimeError.
#include <gtest/gtest.h>

#include <vector>

#include "python_helpers.hpp"
#include "metrics/edit_tables.hpp"

using namespace quorvan;
using test_python::expect_raises;

namespace {

// Builds the TokenSeq alternative picked by index, 0 to 3 meaning 8-, 16-, 32- and 64-bit tokens,
// converting each value to that width.
TokenSeq of_width(size_t index, std::vector<uint64_t> values) {
    switch (index) {
        case 0: return std::vector<uint8_t>(values.begin(), values.end());
        case 1: return std::vector<uint16_t>(values.begin(), values.end());
        case 2: return std::vector<uint32_t>(values.begin(), values.end());
        default: return std::vector<uint64_t>(values.begin(), values.end());
    }
}

// Runs visit over all sixteen width pairings of the same two sequences; the four pairs on the
// diagonal return the distance, and the others must raise.
template <class Visit>
void check_table(Visit &&visit, const char *message, uint64_t expected) {
    for (size_t qi = 0; qi < 4; ++qi) {
        for (size_t ti = 0; ti < 4; ++ti) {
            // "abcd" against "acbd": one transposition, two Indel edits.
            TokenSeq q = of_width(qi, {1, 2, 3, 4}), t = of_width(ti, {1, 3, 2, 4});
            // Levenshtein needs two substitutions and Indel needs a deletion and an insertion, so
            // both give 2, while OSA counts the adjacent swap as a single edit.
            if (qi == ti)
                EXPECT_EQ(visit(q, t), expected) << qi;
            else
                expect_raises([&] { visit(q, t); }, PyExc_RuntimeError, message);
        }
    }
}

TEST(VisitTables, SameWidthEntriesRunTheKernel) {
    check_table([](const TokenSeq &q, const TokenSeq &t) { return levenshtein_visitor(kNoCutoff, q, t); },
                "levenshtein: mismatched token widths from preprocess", 2);
    // With cutoff 0, the true distance 2 is reported as 1.
    check_table([](const TokenSeq &q, const TokenSeq &t) { return levenshtein_visitor(0, q, t); },
                "levenshtein: mismatched token widths from preprocess", 1);
    check_table(osa_visitor, "damerau_levenshtein: mismatched token widths from preprocess", 1);
    check_table(indel_visitor, "indel: mismatched token widths from preprocess", 2);
}

TEST(VisitTables, MessagesOfEveryTable) {
    EXPECT_STREQ(kHammingWidthMessage, "hamming: mismatched token widths from preprocess");
    EXPECT_STREQ(kJaroWidthMessage, "jaro: mismatched token widths from preprocess");
    EXPECT_STREQ(kTrueDamerauWidthMessage, "true_damerau_levenshtein: mismatched token widths");
}

}  // namespace
