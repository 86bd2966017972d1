// encode_pair and its steps on real Python objects: token values, the score
// bound, the automatic and requested kernel widths, and the order of errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "python_helpers.hpp"
#include "intake/encode.hpp"

using namespace quorvan;
using test_python::eval;
using test_python::exec;
using test_python::expect_raises;

namespace {

// Its magnitude is 2^63, one past the largest bound that fits in int64.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
const char *const kBoundMessage = "alignment score bound exceeds the 64-bit kernel capacity";
const char *const kWidthMessage = "width must be None, 0, 8, 16, 32, or 64";
const char *const kNarrowMessage =
    "width cannot be narrower than the automatically selected kernel width";

// Scores 1, -1, -1, -1; width 0 leaves the choice to the automatic rule.
EncodedPair metric_pair(const char *query, const char *target, uint32_t width = 0) {
    return encode_pair(eval(query), eval(target), 1, -1, -1, -1, width);
}

template <class T>
std::vector<uint64_t> values(const TokenSeq &s) {
    const auto &v = std::get<std::vector<T>>(s);
    return std::vector<uint64_t>(v.begin(), v.end());
}

std::vector<uint64_t> any_values(const TokenSeq &s) {
    return std::visit([](const auto &v) { return std::vector<uint64_t>(v.begin(), v.end()); }, s);
}

struct WidthCase {
    const char *query;
    const char *target;
    uint32_t width;
};

// With these scores the expected bound is the total symbol count, so 64 + 64 = 128 no longer fits
// 8 bits. The largest token can also force a wider width on its own.
TEST(EncodePair, AutomaticWidthFromBoundAndLargestToken) {
    const WidthCase cases[] = {
        {"'a' * 60", "'a' * 60", 8},     // bound 120
        {"'a' * 64", "'a' * 63", 8},     // bound 127
        {"'a' * 64", "'a' * 64", 16},    // bound 128
        {"b'a' * 64", "b'a' * 64", 16},
        {"'\\u0100'", "'a'", 16},        // a 2-byte code unit, whatever the bound
        {"'a'", "'\\U00010000'", 32},    // a code point above U+FFFF
        {"list(range(300))", "[]", 16},  // 300 distinct objects: max_token 300
        {"'a' * 20000", "'b' * 20000", 32},
    };
    for (const WidthCase &c : cases) {
        EncodedPair p = metric_pair(c.query, c.target);
        EXPECT_EQ(p.width, c.width) << c.query << " / " << c.target;
        EXPECT_EQ(p.query.index(), p.target.index());
        // The variant index runs 0 to 3 for 8 to 64 bits: index 2 gives 8 << 2 = 32.
        EXPECT_EQ(size_t(8) << p.query.index(), size_t(p.width));
    }
}

TEST(EncodePair, EmptyInputs) {
    // Empty bytes, str and tuple give the narrowest width and a zero bound. An explicit 32 is
    // still honoured.
    for (const char *e : {"b''", "''", "()"}) {
        EncodedPair p = metric_pair(e, e);
        EXPECT_EQ(p.width, 8);
        EXPECT_EQ(p.max_token, 0u);
        EXPECT_EQ(p.score_bound, 0u);
        EXPECT_EQ(token_count(p.query) + token_count(p.target), 0u);
        EXPECT_EQ(metric_pair(e, e, 32).width, 32);
    }
}

TEST(EncodePair, TokenValuesByKind) {
    EncodedPair b = metric_pair("b'\\x00\\xffa'", "b'b'");
    EXPECT_EQ(b.input_kind, InputKind::Bytes);
    EXPECT_EQ(values<uint8_t>(b.query), (std::vector<uint64_t>{0, 255, 97}));
    EXPECT_EQ(b.max_token, 255u);
    EXPECT_TRUE(b.query_items.empty() && b.target_items.empty());

    // A 1-byte and a 4-byte string keep their code units at the common width.
    EncodedPair s = metric_pair("'a\\xe9'", "'\\U0010ffff\\u0109'");
    EXPECT_EQ(s.input_kind, InputKind::Str);
    EXPECT_EQ(values<uint32_t>(s.query), (std::vector<uint64_t>{0x61, 0xe9}));
    EXPECT_EQ(values<uint32_t>(s.target), (std::vector<uint64_t>{0x10ffff, 0x109}));
    EXPECT_EQ(s.max_token, 0x10ffffu);

    // bytes against a list is read as objects: both sides get ids 1, 2.
    EncodedPair o = metric_pair("b'ab'", "[97, 98]");
    EXPECT_EQ(o.input_kind, InputKind::Objects);
    EXPECT_EQ(values<uint8_t>(o.query), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(values<uint8_t>(o.target), (std::vector<uint64_t>{1, 2}));

    // 1, 1.0 and True are one symbol.
    EncodedPair n = metric_pair("[1, 1.0, True]", "[2]");
    EXPECT_EQ(values<uint8_t>(n.query), (std::vector<uint64_t>{1, 1, 1}));
    EXPECT_EQ(values<uint8_t>(n.target), (std::vector<uint64_t>{2}));
    EXPECT_EQ(n.max_token, 2u);
    EXPECT_EQ(n.query_items.size(), 3u);
}

TEST(EncodePair, StrSubclassReadThroughItsDataPointer) {
    exec("class S(str): pass");
    for (const char *text : {"'abc'", "'ab\\u0101'", "'a\\U0001F600'", "''"}) {
        std::string sub = std::string("S(") + text + ")";
        EncodedPair plain = metric_pair(text, text);
        EncodedPair subclass = metric_pair(sub.c_str(), text);
        EXPECT_EQ(any_values(subclass.query), any_values(plain.query)) << text;
        EXPECT_EQ(subclass.max_token, plain.max_token);
        EXPECT_EQ(subclass.input_kind, InputKind::Str);
    }
}

// Each of the two elements adds one reference while the pair lives. Leaving the scope returns the
// count to its starting value.
TEST(EncodePair, ItemsHoldOneReferencePerElement) {
    nb::object marker = eval("object()");
    exec("def pair_of(x): return [x, x]");
    nb::object query = eval("pair_of")(marker);
    const Py_ssize_t before = Py_REFCNT(marker.ptr());
    {
        EncodedPair p = encode_pair(query, eval("[]"), 1, -1, -1, -1, 0);
        EXPECT_EQ(Py_REFCNT(marker.ptr()), before + 2);
        EXPECT_EQ(values<uint8_t>(p.query), (std::vector<uint64_t>{1, 1}));
    }
    EXPECT_EQ(Py_REFCNT(marker.ptr()), before);
}

TEST(EncodePair, RequestedWidth) {
    // A requested width wider than the automatic one is taken and widens the stored tokens, here
    // to uint64.
    EncodedPair wide = metric_pair("'ab'", "'b'", 64);
    EXPECT_EQ(wide.width, 64);
    EXPECT_EQ(values<uint64_t>(wide.query), (std::vector<uint64_t>{97, 98}));
    EXPECT_EQ(metric_pair("'a' * 64", "'a' * 64", 16).width, 16);
    EXPECT_EQ(metric_pair("'a' * 64", "'a' * 64", 32).width, 32);
    for (uint32_t bad : {1u, 12u, 128u, 4294967295u})
        expect_raises([&] { metric_pair("'a'", "'b'", bad); }, PyExc_ValueError, kWidthMessage);
    // Bound 128 needs 16 bits, and a code point above U+FFFF needs 32, so asking for less fails.
    expect_raises([] { metric_pair("'a' * 64", "'a' * 64", 8); }, PyExc_ValueError,
                  kNarrowMessage);
    expect_raises([] { metric_pair("'a'", "'\\U00010000'", 16); }, PyExc_ValueError,
                  kNarrowMessage);
}

TEST(EncodePair, ScoreBound) {
    nb::object one = eval("'a'"), empty = eval("''");
    // (1 + 1) symbols times the largest absolute score 7 gives 14.
    EXPECT_EQ(encode_pair(one, one, 3, -7, -2, -1, 0).score_bound, 14u);
    EXPECT_EQ(encode_pair(one, empty, 0, 0, 0, 0, 0).score_bound, 0u);
    // |INT64_MIN| is 2^63, one past the capacity; no error without tokens.
    expect_raises([&] { encode_pair(one, empty, 1, -1, kMin64, -1, 0); }, PyExc_OverflowError,
                  kBoundMessage);
    EXPECT_EQ(encode_pair(empty, empty, 1, -1, kMin64, -1, 0).score_bound, 0u);
    // The bound's OverflowError wins over a bad width argument.
    expect_raises([&] { encode_pair(one, empty, 1, -1, kMin64, -1, 12); }, PyExc_OverflowError,
                  kBoundMessage);
}

TEST(ScoreBound, Arithmetic) {
    constexpr uint64_t max_len = std::numeric_limits<uint64_t>::max();
    constexpr int64_t max64 = std::numeric_limits<int64_t>::max();
    // (3 + 4) * 5 = 35. The errors cover an overflowing product and an overflowing length sum,
    // even with all scores zero. For (2^32, 2^32, 2^31), the product 2^33 * 2^31 = 2^64 does not
    // fit.
    EXPECT_EQ(score_bound(3, 4, 2, -5, -1, -1), 35u);
    EXPECT_EQ(score_bound(1, 0, max64, 0, 0, 0), uint64_t(max64));
    EXPECT_EQ(score_bound(0, 0, kMin64, 0, 0, 0), 0u);
    expect_raises([] { score_bound(max_len, 1, 1, 1, 1, 1); }, PyExc_OverflowError, kBoundMessage);
    expect_raises([] { score_bound(max_len, 1, 0, 0, 0, 0); }, PyExc_OverflowError, kBoundMessage);
    expect_raises([] { score_bound(2, 0, max64, 0, 0, 0); }, PyExc_OverflowError, kBoundMessage);
    expect_raises([] { score_bound(uint64_t(1) << 32, uint64_t(1) << 32, int64_t(1) << 31, 0, 0, 0); },
                  PyExc_OverflowError, kBoundMessage);
}

TEST(AutomaticWidth, RowBoundaries) {
    struct Case {
        uint64_t bound, max_token;
        uint32_t width;
    };
    // Each pair of rows sits on a boundary: width 8 needs bound <= 127 and token <= 255, width 16
    // needs 32767 and 65535, and width 32 needs 2^31 - 1 and 2^32 - 1.
    const Case cases[] = {
        {0, 0, 8},          {127, 255, 8},          {128, 0, 16},        {0, 256, 16},
        {32767, 65535, 16}, {32768, 0, 32},         {0, 65536, 32},      {2147483647, 4294967295u, 32},
        {2147483648u, 0, 64}, {0, uint64_t(1) << 32, 64}, {uint64_t(std::numeric_limits<int64_t>::max()), ~uint64_t(0), 64},
    };
    for (const Case &c : cases)
        EXPECT_EQ(automatic_width(c.bound, c.max_token), c.width) << c.bound << " " << c.max_token;
}

// Checked in this order: bytes against str first, then the query's kind, then the target's kind,
// and only then element hashing. So the unhashable inner list in the query of the fourth case
// never surfaces.
TEST(EncodePair, ErrorsInOrder) {
    const struct {
        const char *query, *target;
        PyObject *type;
        const char *message;
    } cases[] = {
        {"b'ab'", "'ab'", PyExc_TypeError,
         "bytes and str inputs cannot be aligned directly against each other"},
        {"'ab'", "b'ab'", PyExc_TypeError,
         "bytes and str inputs cannot be aligned directly against each other"},
        {"5", "6", PyExc_TypeError,
         "query must be bytes, str, or a sequence of immutable hashable objects"},
        // Both sequences are read before any element is hashed.
        {"[['b']]", "5", PyExc_TypeError,
         "target must be bytes, str, or a sequence of immutable hashable objects"},
        {"['a', ['b']]", "['a']", PyExc_TypeError, "unhashable type: 'list'"},
    };
    for (const auto &c : cases)
        expect_raises([&] { metric_pair(c.query, c.target); }, c.type, c.message);
}

TEST(EncodePair, IterationErrorsPropagate) {
    // The generator yields once and then raises; the KeyError reaches the caller unchanged.
    exec("def broken():\n    yield 1\n    raise KeyError('inside')\n");
    expect_raises([] { metric_pair("broken()", "[1]"); }, PyExc_KeyError, "'inside'");
}

TEST(EncodeStr, LargestCodeUnitAnywhere) {
    // The maximum sits in a 64-byte block, the 32-byte block or the tail.
    for (const char *unit : {"'\\xfe'", "'\\ufffe'", "'\\U0010fffe'"}) {
        for (int n : {1, 15, 16, 31, 32, 33, 63, 64, 65, 100, 129}) {
            // Lengths straddle 16, 32, 64 and 128. Every position is tried below 70, then every
            // 13th.
            for (int at = 0; at < n; at += (at < 70 ? 1 : 13)) {
                std::string code = "'\\x01' * " + std::to_string(at) + " + " + unit + " + '\\x02' * " +
                                   std::to_string(n - at - 1);
                nb::object s = eval(code.c_str());
                uint64_t largest = 0;
                TokenSeq tokens = encode_str(s.ptr(), largest);
                EXPECT_EQ(largest, any_values(tokens)[size_t(at)]) << unit << " n=" << n << " at=" << at;
            }
        }
    }
    // Starts at 7 to show that encode_str assigns the largest value rather than only raising it;
    // an empty string yields 0.
    uint64_t largest = 7;
    encode_str(eval("''").ptr(), largest);
    EXPECT_EQ(largest, 0u);
}

TEST(CastTokens, WidthsAndRefusal) {
    TokenSeq narrow = std::vector<uint8_t>{0, 7, 255};
    EXPECT_EQ(values<uint64_t>(cast_tokens(narrow, 64)), (std::vector<uint64_t>{0, 7, 255}));
    EXPECT_EQ(values<uint16_t>(cast_tokens(narrow, 16)), (std::vector<uint64_t>{0, 7, 255}));
    // Values survive widening and narrowing; a width of 12 is refused with TypeError.
    expect_raises([&] { cast_tokens(narrow, 12); }, PyExc_TypeError, "unsupported kernel bit width");
}

TEST(WidthFromObject, Conversions) {
    // None maps to 0, and a numeric string converts. Negative values, 2**32, floats and other
    // objects throw std::bad_cast.
    EXPECT_EQ(width_from_object(eval("None")), 0u);
    EXPECT_EQ(width_from_object(eval("16")), 16u);
    EXPECT_EQ(width_from_object(eval("'32'")), 32u);
    EXPECT_EQ(width_from_object(eval("2**32 - 1")), 4294967295u);
    for (const char *bad : {"-1", "2**32", "1.5", "'x'", "object()"})
        EXPECT_THROW(width_from_object(eval(bad)), std::bad_cast) << bad;
}

}  // namespace
