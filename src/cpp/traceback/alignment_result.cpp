// Aligned sequences in the caller's kind of value, and the alignment
// results that carry them.
#include "traceback/alignment_result.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "module/runtime.hpp"

// Rebuilds each side of an alignment path as a gapped sequence in the caller's kind of value, and
// packs it with the path's span into an AlignmentResult. alignment_result_by_width picks the token
// type from the pair's kernel width. make_alignment_result then checks that each side's span fits
// its sequence and the letters that consume it before reading any token. aligned_sequence chooses
// bytes, str or a tuple by the input kind, with gaps as '-' in text and None in tuples.
QV_NAMESPACE_BEGIN

namespace {

// Takes a new reference returned by the C API; a null result means a Python error is pending, and
// that error is raised.
nb::object checked(PyObject *o) {
    if (!o)
        throw nb::python_error();
    return nb::steal(o);
}

// Sets the Python RuntimeError first so the thrown python_error carries this message to the
// caller.
[[noreturn]] void raise_runtime(const char *message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw nb::python_error();
}

// Number of elements a side consumes: every letter but its gap letter.
uint64_t consumed(std::string_view operations, char gap_letter) {
    // The count can never exceed the size, so this cannot wrap; for example, "MMIDM" with gap
    // letter 'I' consumes 4 query elements.
    return operations.size() - uint64_t(std::count(operations.begin(), operations.end(), gap_letter));
}

// The side's span must lie inside its sequence and match the letters that
// consume it; otherwise the rebuild would read past the tokens.
void check_side(uint64_t start, uint64_t end, uint64_t length, uint64_t used) {
    // start > end is tested first so end - start cannot wrap; for example, start 2, end 5, length
    // 5 passes with used 3 and raises with used 4.
    if (start > end || end > length || end - start != used)
        raise_runtime("alignment path does not fit its sequences");
}

// Encodes the code point in 1 to 4 UTF-8 bytes by range; for example, 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string &out, uint32_t c) {
    if (c <= 0x7F) {
        out += char(c);
    } else if (c <= 0x7FF) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One side as text: '-' at the gaps, append(text, token) for the elements.
template <class Token, class Append>
std::string side_text(const Token *tokens, uint64_t first, std::string_view operations,
                      char gap_letter, Append &&append) {
    std::string out;
    // One byte per operation is exact for bytes; str output may still grow past it.
    out.reserve(operations.size());
    // at advances only on consuming letters, so reads stay within tokens[first, first + consumed),
    // which check_side has already bounded.
    uint64_t at = first;
    for (char op : operations) {
        if (op == gap_letter)
            out += '-';
        else
            append(out, tokens[at++]);
    }
    return out;
}

template <class Token>
const std::vector<Token> &side_tokens(const TokenSeq &seq) {
    // std::get throws std::bad_variant_access if the sequence holds a different token vector.
    return std::get<std::vector<Token>>(seq);
}

template <class Token, class Record>
AlignmentResult result_of_width(const EncodedPair &pair, const Record &path) {
    // Target first, as the width rule of the pair reads them.
    const std::vector<Token> &target = side_tokens<Token>(pair.target);
    const std::vector<Token> &query = side_tokens<Token>(pair.query);
    // The lengths are passed so make_alignment_result can bound each side's span.
    return make_alignment_result<Token>(pair, path, query.data(), query.size(), target.data(),
                                        target.size());
}

template <class Record>
AlignmentResult result_by_width(const EncodedPair &pair, const Record &path) {
    switch (pair.width) {
        case 8: return result_of_width<uint8_t>(pair, path);
        case 16: return result_of_width<uint16_t>(pair, path);
        case 32: return result_of_width<uint32_t>(pair, path);
        case 64: return result_of_width<uint64_t>(pair, path);
        // raise_runtime never returns, so no value is needed after the switch.
        default: raise_runtime("unsupported kernel width");
    }
}

}  // namespace

// Each token is cut to its low byte by the uint8_t cast.
template <class Token>
nb::object aligned_bytes(const Token *tokens, uint64_t first, std::string_view operations,
                         char gap_letter) {
    const std::string out = side_text(tokens, first, operations, gap_letter,
                                      [](std::string &text, Token t) { text += char(uint8_t(t)); });
    return checked(PyBytes_FromStringAndSize(out.data(), Py_ssize_t(out.size())));
}

template <class Token>
nb::object aligned_str(const Token *tokens, uint64_t first, std::string_view operations,
                       char gap_letter) {
    const std::string out =
        side_text(tokens, first, operations, gap_letter,
                  [](std::string &text, Token t) { append_utf8(text, uint32_t(t)); });
    // The text is built as UTF-8, so str results are decoded from those bytes; a failed decode
    // raises through checked.
    return checked(PyUnicode_FromStringAndSize(out.data(), Py_ssize_t(out.size())));
}

nb::object aligned_tuple(const ItemRefs &items, uint64_t first,
                         std::string_view operations, char gap_letter) {
    nb::object tuple = checked(PyTuple_New(Py_ssize_t(operations.size())));
    uint64_t at = first;
    Py_ssize_t slot = 0;
    for (char op : operations) {
        // Gaps become None; elements are the pair's own item objects, not their tokens.
        PyObject *item = op == gap_letter ? Py_None : items[at++].ptr();
        // PyTuple_SET_ITEM takes over a reference, so each slot needs its own new one.
        PyTuple_SET_ITEM(tuple.ptr(), slot++, Py_NewRef(item));
    }
    return tuple;
}

template <class Token>
nb::object aligned_sequence(const EncodedPair &pair, const Token *tokens,
                            const ItemRefs &items, uint64_t first,
                            std::string_view operations, char gap_letter) {
    // Objects ignores the tokens entirely, while Str and Bytes ignore the items.
    switch (pair.input_kind) {
        case InputKind::Objects: return aligned_tuple(items, first, operations, gap_letter);
        case InputKind::Str: return aligned_str(tokens, first, operations, gap_letter);
        case InputKind::Bytes: break;
    }
    return aligned_bytes(tokens, first, operations, gap_letter);
}

template <class Token, class Record>
AlignmentResult make_alignment_result(const EncodedPair &pair, const Record &path,
                                      const Token *query, uint64_t query_len,
                                      const Token *target, uint64_t target_len) {
    const std::string_view ops = path.operations;
    // For object inputs the span is bounded by the item count rather than the token length.
    const bool objects = pair.input_kind == InputKind::Objects;
    // 'I' marks a gap in the query and 'D' a gap in the target, so each side consumes every other
    // letter.
    check_side(path.query_start, path.query_end,
               objects ? pair.query_items.size() : query_len, consumed(ops, 'I'));
    check_side(path.target_start, path.target_end,
               objects ? pair.target_items.size() : target_len, consumed(ops, 'D'));
    AlignmentResult result;
    // Slices the span fields out of the path record into the result's base; this requires Record
    // to derive from AlignmentSpan.
    static_cast<AlignmentSpan &>(result) = static_cast<const AlignmentSpan &>(path);
    result.operations.assign(ops);
    result.aligned_query =
        aligned_sequence(pair, query, pair.query_items, path.query_start, ops, 'I');
    result.aligned_target =
        aligned_sequence(pair, target, pair.target_items, path.target_start, ops, 'D');
    return result;
}

AlignmentResult alignment_result_by_width(const EncodedPair &pair, const AlignmentPath &path) {
    return result_by_width(pair, path);
}

AlignmentResult alignment_result_by_width(const EncodedPair &pair, const TracePath &path) {
    return result_by_width(pair, path);
}

// Explicit instantiations for each token width, so callers in other translation units link against
// these templates defined here.
#define QV_ALIGNED_FOR(Token)                                                                  \
    template nb::object aligned_bytes<Token>(const Token *, uint64_t, std::string_view, char); \
    template nb::object aligned_str<Token>(const Token *, uint64_t, std::string_view, char);   \
    template nb::object aligned_sequence<Token>(const EncodedPair &, const Token *,            \
                                                const ItemRefs &, uint64_t,                    \
                                                std::string_view, char);                       \
    template AlignmentResult make_alignment_result<Token, AlignmentPath>(                      \
        const EncodedPair &, const AlignmentPath &, const Token *, uint64_t, const Token *,    \
        uint64_t);                                                                             \
    template AlignmentResult make_alignment_result<Token, TracePath>(                          \
        const EncodedPair &, const TracePath &, const Token *, uint64_t, const Token *,        \
        uint64_t);
QV_ALIGNED_FOR(uint8_t)
QV_ALIGNED_FOR(uint16_t)
QV_ALIGNED_FOR(uint32_t)
QV_ALIGNED_FOR(uint64_t)
#undef QV_ALIGNED_FOR

QV_NAMESPACE_END
