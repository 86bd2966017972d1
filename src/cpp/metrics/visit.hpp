// Width dispatch of the metrics.  A table holds sixteen entries, one per
// ordered pair of token widths, at 4 x (query index) + (target index).  The
// four same-width entries run the kernel; the others guard the invariant that
// both sides share one width and raise RuntimeError with the table's message.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include "intake/encode.hpp"

QV_NAMESPACE_BEGIN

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

QV_NAMESPACE_END
