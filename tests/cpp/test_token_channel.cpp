/*
 * Tests how prepare_pair and prepare_batch turn Python query and target objects into small channel
 * ids, an alphabet size, a score bound and a kernel width. Ids are handed out in order of first
 * appearance, query first and then the targets, except that all-bytes input keeps its raw byte
 * values. Each call picks a route by input kind, such as direct lookup tables for 1-byte and
 * 2-byte str kinds, held per thread by channel_lookup_tables(), or a hash map for 4-byte strings.
 * The tests check that failed calls leave those tables usable for the next call, and that Python
 * errors keep their type and message.
 */
#include <gtest/gtest.h>

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>
#include <vector>

#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "farrar_preprocess/token_channel.hpp"
#include "python_helpers.hpp"

using namespace quorvan;
using test_python::eval;
using test_python::expect_raises;
namespace nb = nanobind;

namespace {

using Ids = std::vector<uint8_t>;

// Evaluates both Python expressions and prepares them with the default scores match 1, mismatch
// -1, open -1 and extend -1; width 0 asks for the automatically chosen kernel width.
PreparedPair pair(const std::string &q, const std::string &t, uint32_t width = 0,
                  int64_t match = 1, int64_t mismatch = -1, int64_t open = -1,
                  int64_t extend = -1) {
    return prepare_pair(eval(q), eval(t), match, mismatch, open, extend, width);
}

// Like pair, but targets is the expression for a whole sequence of targets, all sharing one id
// space with the query.
PreparedBatchInput batch(const std::string &q, const std::string &targets, uint32_t width = 0,
                         int64_t match = 1, int64_t mismatch = -1, int64_t open = -1,
                         int64_t extend = -1) {
    return prepare_batch(eval(q), eval(targets), match, mismatch, open, extend, width);
}

constexpr const char *kBytesStr = "bytes and str inputs cannot be aligned directly against each other";
constexpr const char *kBound = "alignment score bound exceeds the 64-bit kernel capacity";

// One table row: the expressions for both sides, the ids each side should get, and the expected
// alphabet size.
struct PairCase {
    const char *query, *target;
    Ids query_ids, target_ids;
    uint64_t alphabet;
};

TEST(PreparePair, ChannelIdsByRoute) {
    // Ids count up from 0 by first sight over the query, then the target: in 'abc' against 'cab',
    // c already has id 2 from the query. 1, 1.0 and True are equal hashable values, so they form
    // one symbol, and the two l's of the str subclass share id 2.
    const PairCase cases[] = {
        {"b'\\x00\\xff'", "b'\\xff'", {0, 255}, {255}, 2},  // raw byte values
        {"'abc'", "'cab'", {0, 1, 2}, {2, 0, 1}, 3},
        {"'a\\xe9'", "'\\xe9a'", {0, 1}, {1, 0}, 2},            // 1-byte kind, 256 table
        {"'a'", "'a\\u0101'", {0}, {0, 1}, 2},                  // 65536 table
        {"'x\\U0001F600'", "'\\U0001F600y'", {0, 1}, {1, 2}, 3},  // hash map
        {"[1, 1.0]", "[True]", {0, 0}, {0}, 1},
        {"b'ab'", "[97, 98]", {0, 1}, {0, 1}, 2},  // objects: bytes yield ints
        {"'ab'", "('b', 'a')", {0, 1}, {1, 0}, 2},
        {"type('S', (str,), {})('hello')", "'oh'", {0, 1, 2, 2, 3}, {3, 0}, 4},
        {"b''", "b''", {}, {}, 0},
        {"''", "''", {}, {}, 0},
        {"()", "[]", {}, {}, 0},
    };
    for (const PairCase &c : cases) {
        const PreparedPair p = pair(c.query, c.target);
        EXPECT_EQ(p.query, c.query_ids) << c.query << " / " << c.target;
        EXPECT_EQ(p.target, c.target_ids) << c.query << " / " << c.target;
        EXPECT_EQ(p.alphabet_size, c.alphabet) << c.query << " / " << c.target;
    }
    // With both sides empty the bound is 0, and width 0 resolves to 8, the narrowest kernel.
    const PreparedPair empty = pair("b''", "b''");
    EXPECT_EQ(empty.score_bound, 0u);
    EXPECT_EQ(empty.width, 8);
}

TEST(PreparePair, DirectTablesFollowTheStringKinds) {
    // The tables belong to the thread and outlive each call, so touched shows the code points that
    // the last call on each table recorded, in first-seen order.
    ChannelLookupTables &tables = channel_lookup_tables();
    pair("'a\\xe9'", "'\\xe9a'");
    EXPECT_EQ(tables.narrow.touched, (std::vector<uint32_t>{'a', 0xe9}));
    pair("'a'", "'a\\u0101'");
    EXPECT_EQ(tables.wide.touched, (std::vector<uint32_t>{'a', 0x101}));
    // The hash-map route leaves both tables as they were.
    pair("'\\U0001F600'", "'b'");
    EXPECT_EQ(tables.narrow.touched.size(), 2u);
    EXPECT_EQ(tables.wide.touched.size(), 2u);
}

TEST(PreparePair, RefusesBytesAgainstStr) {
    expect_raises([] { pair("b'ab'", "'ab'"); }, PyExc_TypeError, kBytesStr);
    // A bytes subclass is refused as well, so the check does not need the exact bytes type.
    expect_raises([] { pair("'ab'", "type('B', (bytes,), {})(b'ab')"); }, PyExc_TypeError, kBytesStr);
}

TEST(PreparePair, ObjectErrorsPropagate) {
    expect_raises([] { pair("5", "[1]"); }, PyExc_TypeError,
                  "query must be bytes, str, or a sequence of immutable hashable objects");
    expect_raises([] { pair("[1]", "None"); }, PyExc_TypeError,
                  "target must be bytes, str, or a sequence of immutable hashable objects");
    // The inner list is unhashable, and the call fails with a TypeError.
    expect_raises([] { pair("['a', ['b']]", "['a']"); }, PyExc_TypeError, nullptr);
}

TEST(PreparePair, AtMost256DistinctSymbols) {
    const char *limit = kChannelLimitMessage;
    // Exactly 256: bytes, 1-byte str, 2-byte str, 4-byte str, objects.
    EXPECT_EQ(pair("bytes(range(256))", "b'x'").alphabet_size, 256u);
    EXPECT_EQ(pair("''.join(map(chr, range(256)))", "'a'").alphabet_size, 256u);
    EXPECT_EQ(pair("''.join(chr(0x100 + i) for i in range(200))",
                   "''.join(chr(0x300 + i) for i in range(56)) + '\\u0100'")
                  .alphabet_size,
              256u);
    EXPECT_EQ(pair("''.join(chr(0x10000 + i) for i in range(256))", "''").alphabet_size, 256u);
    EXPECT_EQ(pair("list(range(128))", "list(range(128, 256))").alphabet_size, 256u);

    const char *too_many[][2] = {
        {"''.join(chr(0x100 + i) for i in range(257))", "''"},
        {"''.join(chr(0x100 + i) for i in range(200))", "''.join(chr(0x300 + i) for i in range(57))"},
        {"''.join(chr(0x10000 + i) for i in range(200))",
         "''.join(chr(0x20000 + i) for i in range(57))"},
        {"list(range(200))", "list(range(200, 257))"},
        {"'\\u0100' + ''.join(map(chr, range(256)))", "''"},
    };
    for (const auto &c : too_many) {
        expect_raises([&] { pair(c[0], c[1]); }, PyExc_ValueError, limit);
        // The failed call leaves the thread's tables clean: ids restart at 0
        // and symbols of the failed call are new again.
        const PreparedPair next = pair("'\\u0150\\u0101'", "'\\u0101z'");
        EXPECT_EQ(next.query, (Ids{0, 1}));
        EXPECT_EQ(next.target, (Ids{1, 2}));
        EXPECT_EQ(next.alphabet_size, 3u);
        EXPECT_EQ(channel_lookup_tables().wide.touched.size(), 3u);
    }
}

TEST(PreparePair, BoundAndWidth) {
    // Scores 2, -1, -1, -1: m = 2.
    const PreparedPair fits = pair("'a' * 30", "'a' * 33", 0, 2, -1, -1, -1);
    // The bound is m times the summed lengths: 2 × (30 + 33) = 126, which still fits the 8-bit
    // kernel.
    EXPECT_EQ(fits.score_bound, 126u);
    EXPECT_EQ(fits.width, 8);
    const PreparedPair wider = pair("'a' * 30", "'a' * 34", 0, 2, -1, -1, -1);
    // 2 × (30 + 34) = 128 no longer fits 8 bits, so the automatic width rises to 16.
    EXPECT_EQ(wider.score_bound, 128u);
    EXPECT_EQ(wider.width, 16);
    // 300 distinct objects cannot be channel ids at all, but 255 distinct
    // ones need no wider kernel: the width follows the bound alone.
    EXPECT_EQ(pair("list(range(60))", "list(range(60))").width, 8);
    // An explicit width wider than the automatic one is kept as given.
    EXPECT_EQ(pair("'a'", "'b'", 64).width, 64);
    EXPECT_EQ(pair("'a' * 30", "'a' * 34", 32, 2).width, 32);
    expect_raises([] { pair("'a'", "'b'", 12); }, PyExc_ValueError,
                  "width must be None, 0, 8, 16, 32, or 64");
    expect_raises([] { pair("'a' * 30", "'a' * 34", 8, 2); }, PyExc_ValueError,
                  "width cannot be narrower than the automatically selected kernel width");
    // An INT64_MIN open score makes m larger than the 64-bit kernel can hold, so even a length of
    // 1 overflows the bound.
    expect_raises([] { pair("'a'", "''", 0, 1, -1, INT64_MIN, -1); }, PyExc_OverflowError, kBound);
    // The bound error wins over a bad width.
    expect_raises([] { pair("'a'", "''", 12, 1, -1, INT64_MIN, -1); }, PyExc_OverflowError, kBound);
    // With both sides empty the summed length is 0, so the same scores give bound 0 and raise no
    // error.
    EXPECT_EQ(pair("''", "''", 0, 1, -1, INT64_MIN, -1).score_bound, 0u);
}

TEST(PrepareBatch, RoutesAndIds) {
    // Mixed target kinds give object-route ids: bytes yield ints, so b'b' matches the query's 98
    // (id 1), while the str 'a' is a new symbol (id 2).
    const PreparedBatchInput mixed = batch("b'ab'", "['a', b'b']");
    EXPECT_EQ(mixed.query, (Ids{0, 1}));
    EXPECT_EQ(mixed.targets, (std::vector<Ids>{{2}, {1}}));
    EXPECT_EQ(mixed.alphabet_size, 3u);

    const PreparedBatchInput str = batch("'ab'", "['b', 'c']");
    EXPECT_EQ(str.query, (Ids{0, 1}));
    EXPECT_EQ(str.targets, (std::vector<Ids>{{1}, {2}}));
    EXPECT_EQ(str.alphabet_size, 3u);
    // The 1-byte str route recorded a, b and c in the narrow table.
    EXPECT_EQ(channel_lookup_tables().narrow.touched.size(), 3u);

    // The emoji moves this batch off the 1-byte table, but the ids come out the same.
    const PreparedBatchInput wide = batch("'ab'", "['b', 'c', '\\U0001F600']");
    EXPECT_EQ(wide.query, (Ids{0, 1}));
    EXPECT_EQ(wide.targets, (std::vector<Ids>{{1}, {2}, {3}}));
    EXPECT_EQ(wide.alphabet_size, 4u);

    // A str as targets is a sequence of one-character targets.
    const PreparedBatchInput chars = batch("'ab'", "'xa'");
    EXPECT_EQ(chars.targets, (std::vector<Ids>{{2}, {0}}));

    const PreparedBatchInput bytes = batch("b'\\x05\\x07'", "(b'\\x07\\x09', b'', b'\\x05')");
    EXPECT_EQ(bytes.query, (Ids{5, 7}));
    EXPECT_EQ(bytes.targets, (std::vector<Ids>{{7, 9}, {}, {5}}));
    EXPECT_EQ(bytes.alphabet_size, 3u);
    // 1 × (query 2 + longest target 2) = 4; the empty target adds nothing.
    EXPECT_EQ(bytes.score_bound, 4u);

    const PreparedBatchInput alone = batch("b'ab'", "[]", 0, 3);
    EXPECT_EQ(alone.query, (Ids{0, 1}));
    EXPECT_TRUE(alone.targets.empty());
    EXPECT_EQ(alone.alphabet_size, 2u);
    // With no targets, the bound uses the query alone: 3 × 2 = 6.
    EXPECT_EQ(alone.score_bound, 6u);
}

TEST(PrepareBatch, BoundFromTheLongestTarget) {
    const PreparedBatchInput b = batch("'q' * 10", "['t' * 3, 't' * 50]", 0, 2, -1, -3, -1);
    // Here m is 3, the largest magnitude among 2, -1, -3 and -1, and the length is query 10 plus
    // the longest target 50: 3 × 60 = 180, beyond 8 bits, so the width is 16.
    EXPECT_EQ(b.score_bound, 180u);
    EXPECT_EQ(b.width, 16);
    expect_raises([] { batch("'q' * 10", "['t' * 3, 't' * 50]", 8, 2, -1, -3, -1); },
                  PyExc_ValueError,
                  "width cannot be narrower than the automatically selected kernel width");
}

TEST(PrepareBatch, Errors) {
    expect_raises([] { batch("b'a'", "5"); }, PyExc_TypeError,
                  "targets must be a sequence of target sequences");
    // An error raised while iterating the targets propagates unchanged.
    expect_raises([] { batch("b'a'", "(int('x') for _ in range(2))"); }, PyExc_ValueError,
                  nullptr);
    expect_raises([] { batch("b'ab'", "['a', 'b']"); }, PyExc_TypeError, kBytesStr);
    expect_raises([] { batch("'ab'", "[b'a']"); }, PyExc_TypeError, kBytesStr);
    expect_raises([] { batch("[1]", "[[2], 3]"); }, PyExc_TypeError,
                  "target must be bytes, str, or a sequence of immutable hashable objects");
    expect_raises([] { batch("5", "[[2]]"); }, PyExc_TypeError,
                  "query must be bytes, str, or a sequence of immutable hashable objects");
    // 257 symbols over the query and the targets, none holding more than 200.
    expect_raises([] { batch("list(range(100))", "[list(range(100, 200)), list(range(200, 257))]"); },
                  PyExc_ValueError, kChannelLimitMessage);
    // The same limit on the 2-byte str route: 100 + 100 + 57 = 257 distinct code points.
    expect_raises(
        [] {
            batch("''.join(chr(0x100 + i) for i in range(100))",
                  "[''.join(chr(0x200 + i) for i in range(100)), "
                  "''.join(chr(0x300 + i) for i in range(57))]");
        },
        PyExc_ValueError, kChannelLimitMessage);
    EXPECT_EQ(batch("'\\u0105'", "['\\u0101']").targets, (std::vector<Ids>{{1}}));
}

TEST(PrepareBatch, TargetsMutatedDuringTheCallAreReadFromASnapshot) {
    // The first target's iteration empties the caller's list; the call goes
    // on with the targets as they were when it started.
    nb::object targets = eval(
        "(lambda L: (L.append(type('T', (), {'__iter__': lambda self: (L.clear(), iter([1, 2]))[1]})()),"
        " L.append([2, 3]), L)[2])([])");
    const PreparedBatchInput b = prepare_batch(eval("[1]"), targets, 1, -1, -1, -1, 0);
    // Query 1 gets id 0, then 2 and 3 from the targets get 1 and 2; both original targets were
    // read even though the list was emptied.
    EXPECT_EQ(b.targets, (std::vector<Ids>{{0, 1}, {1, 2}}));
    // The clear still reached the caller's list, which is now empty.
    EXPECT_EQ(PyList_GET_SIZE(targets.ptr()), 0);
}

}  // namespace
