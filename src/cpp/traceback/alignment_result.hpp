// Alignment results: a traced path over an `EncodedPair` with the aligned
// query and target rebuilt in the caller's own kind of value (bytes, str, or
// a tuple of the caller's very objects with None at the gaps).  Runs with
// the interpreter lock held.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "intake/encode.hpp"
#include "module/result_classes.hpp"
#include "traceback/path_records.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// The result of `path` over `pair`, reading the token sequences of the
// pair's width (std::bad_variant_access if a side holds another width);
// RuntimeError "unsupported kernel width" for a width other than 8, 16,
// 32, 64.  A path whose spans do not fit the sequences, or whose operations
// do not cover its spans, raises RuntimeError instead of reading past them.
AlignmentResult alignment_result_by_width(const EncodedPair &pair, const AlignmentPath &path);
AlignmentResult alignment_result_by_width(const EncodedPair &pair, const TracePath &path);

// The same for token arrays of one width; `path` is either record.
template <class Token, class Record>
AlignmentResult make_alignment_result(const EncodedPair &pair, const Record &path,
                                      const Token *query, uint64_t query_len,
                                      const Token *target, uint64_t target_len);

// One side rebuilt from `first` on: the side's gap letter ('I' for the
// query, 'D' for the target) gives a gap, any other letter the next element.
// The caller has checked that the elements suffice.
template <class Token>
nb::object aligned_sequence(const EncodedPair &pair, const Token *tokens,
                            const ItemRefs &items, uint64_t first,
                            std::string_view operations, char gap_letter);

// bytes: '-' at gaps, the low 8 bits of each token otherwise.
template <class Token>
nb::object aligned_bytes(const Token *tokens, uint64_t first, std::string_view operations,
                         char gap_letter);

// str: '-' at gaps, the token as a code point otherwise, decoded by
// Python's strict UTF-8 decoder (so a lone surrogate raises
// UnicodeDecodeError).
template <class Token>
nb::object aligned_str(const Token *tokens, uint64_t first, std::string_view operations,
                       char gap_letter);

// tuple: None at gaps, the caller's own object otherwise.
nb::object aligned_tuple(const ItemRefs &items, uint64_t first,
                         std::string_view operations, char gap_letter);

QV_NAMESPACE_END
