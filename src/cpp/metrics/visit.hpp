// Width dispatch of the metrics.  A table holds sixteen entries, one per
// ordered pair of token widths, at 4 x (query index) + (target index).  The
// four same-width entries run the kernel; the others guard the invariant that
// both sides share one width and raise RuntimeError with the table's message.
// Also the single-pair road every metric takes: byte kernel on byte-compatible
// inputs, otherwise tokens through the metric's table.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include "intake/byte_view.hpp"
#include "intake/encode.hpp"

QV_NAMESPACE_BEGIN

// Messages of the raising entries, one per table.  The Jaro prefix table
// shares the Jaro message.
inline constexpr char kLevenshteinWidthMessage[] =
    "levenshtein: mismatched token widths from preprocess";
inline constexpr char kOsaWidthMessage[] =
    "damerau_levenshtein: mismatched token widths from preprocess";
inline constexpr char kIndelWidthMessage[] = "indel: mismatched token widths from preprocess";
inline constexpr char kHammingWidthMessage[] = "hamming: mismatched token widths from preprocess";
inline constexpr char kJaroWidthMessage[] = "jaro: mismatched token widths from preprocess";
inline constexpr char kTrueDamerauWidthMessage[] =
    "true_damerau_levenshtein: mismatched token widths";

// Argument block of the tables whose kernels take no parameter.
struct NoArgs {};

// Kernel: a type with a static template `run<T>(const Args &, const
// std::vector<T> &query, const std::vector<T> &target) -> Result`.
template <class Kernel, class Args, class Result>
class VisitTable {
    using Entry = Result (*)(const Args &, const TokenSeq &, const TokenSeq &, const char *);

    template <size_t I>
    static Result entry(const Args &args, const TokenSeq &q, const TokenSeq &t,
                        const char *message) {
        constexpr size_t qi = I / 4, ti = I % 4;
        if constexpr (qi == ti) {
            return Kernel::run(args, *std::get_if<qi>(&q), *std::get_if<ti>(&t));
        } else {
            PyErr_SetString(PyExc_RuntimeError, message);
            throw nanobind::python_error();
        }
    }

    template <size_t... I>
    static constexpr std::array<Entry, 16> make(std::index_sequence<I...>) {
        return {&entry<I>...};
    }

   public:
    static constexpr std::array<Entry, 16> entries = make(std::make_index_sequence<16>{});

    static Result visit(const char *message, const Args &args, const TokenSeq &q,
                        const TokenSeq &t) {
        return entries[4 * q.index() + t.index()](args, q, t, message);
    }
};

// A distance with the two lengths it was measured on (bytes on the byte road,
// tokens otherwise), which the normalizers divide by.
struct PairDistance {
    uint64_t distance;
    uint64_t query_length;
    uint64_t target_length;
};

// The single-pair road.  `on_bytes(q, m, t, n)` runs when both inputs are
// byte-compatible, on the objects' own buffers; otherwise the pair is encoded
// with the metric scores (1, -1, -1, -1, automatic width) and
// `on_tokens(query_tokens, target_tokens)` visits the metric's table.
template <class OnBytes, class OnTokens>
PairDistance metric_pair(nb::handle query, nb::handle target, OnBytes &&on_bytes,
                         OnTokens &&on_tokens) {
    const uint8_t qk = byte_kind(query.ptr());
    const uint8_t tk = byte_kind(target.ptr());
    if (qk && tk) {
        const ByteView q = byte_view(query.ptr(), qk);
        const ByteView t = byte_view(target.ptr(), tk);
        const uint64_t d = on_bytes(q.data, size_t(q.length), t.data, size_t(t.length));
        return {d, uint64_t(q.length), uint64_t(t.length)};
    }
    const EncodedPair pair = encode_pair(query, target, 1, -1, -1, -1, 0);
    const uint64_t d = on_tokens(pair.query, pair.target);
    return {d, token_count(pair.query), token_count(pair.target)};
}

QV_NAMESPACE_END
