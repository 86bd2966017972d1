// Argument lists of the module's Python functions.  Most functions share one
// of a few lists (the alignment parameters, the metric pair, the top-k
// triple...), so each list is written once here and a registrar names it:
//
//     def_row<Args::C>(m, "levenshtein_score", [](nb::object query, ...) {...});
//
// The binding layer matches arguments by these names, refuses keyword-only
// ones passed by position, fills the defaults (Python objects created once,
// when the function is registered) and renders the signature text from the
// names, the lambda's parameter types and the defaults.  The lambda's
// parameters must follow the list: nb::object for an object argument (None
// included), int64_t, uint64_t, int32_t, double or bool for the typed ones,
// the class itself for a prepared object (None refused).  The typed ones are
// converted by the binding layer's own casters, the step that can run
// Python code (`__index__`, `__float__`) inside exit_safe.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/config.hpp"
#include "module/gil.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

enum class Args {
    A,          // query, target; keyword-only alignment parameters
    AStar,      // as A with targets
    P,          // prepared
    M,          // query, target
    MStar,      // query, targets
    C,          // query, target, score_cutoff
    CStar,      // query, targets, score_cutoff
    J,          // query, target; keyword-only Jaro-Winkler prefix parameters
    JStar,      // as J with targets
    K,          // query, targets, k
    JaroWinklerTopK,
    SmithWatermanTopK,
    Extract,
    RegisterScorer,
    Cdist,
    CdistAboveThreshold,
    CdistTopK,
};

namespace detail {

// An object argument takes any Python object, None included (the binding
// layer refuses None unless told, and shows such an argument as
// "object | None").
inline nb::arg object_arg(const char *name) {
    return nb::arg(name).none();
}

// Keyword-only scoring parameters of every alignment function.
inline auto alignment_parameters() {
    return std::make_tuple(nb::arg("match_score") = int64_t(2),
                           nb::arg("mismatch_score") = int64_t(-1),
                           nb::arg("gap_score") = int64_t(-1),
                           nb::arg("gap_open_score") = nb::none(),
                           nb::arg("gap_extend_score") = nb::none(),
                           nb::arg("width") = nb::none());
}

inline auto prefix_parameters() {
    return std::make_tuple(nb::arg("prefix_weight") = 0.1,
                           nb::arg("prefix_threshold") = 0.7,
                           nb::arg("prefix_cap") = uint64_t(4));
}

inline auto pair(const char *second) {
    return std::make_tuple(object_arg("query"), object_arg(second));
}

// The bulk comparisons' list; after_scorer and after_cpu_count hold what a
// variant adds at those places.
template <class AfterScorer, class AfterCpuCount>
auto cdist_list(AfterScorer after_scorer, AfterCpuCount after_cpu_count) {
    return std::tuple_cat(
        std::make_tuple(object_arg("queries"), object_arg("targets"), nb::kw_only(),
                        object_arg("scorer")),
        std::move(after_scorer),
        std::make_tuple(nb::arg("tqdm") = nb::none(), nb::arg("cpu_count") = uint64_t(1)),
        std::move(after_cpu_count), prefix_parameters());
}

}  // namespace detail

// The binding layer's annotations of list B, as one tuple.
template <Args B>
auto block_args() {
    using detail::alignment_parameters;
    using detail::object_arg;
    using detail::pair;
    using detail::prefix_parameters;
    constexpr uint64_t k_default = 5;
    if constexpr (B == Args::A || B == Args::AStar) {
        return std::tuple_cat(pair(B == Args::A ? "target" : "targets"),
                              std::make_tuple(nb::kw_only()), alignment_parameters());
    } else if constexpr (B == Args::P) {
        return std::make_tuple(nb::arg("prepared"));
    } else if constexpr (B == Args::M || B == Args::MStar) {
        return pair(B == Args::M ? "target" : "targets");
    } else if constexpr (B == Args::C || B == Args::CStar) {
        return std::tuple_cat(pair(B == Args::C ? "target" : "targets"),
                              std::make_tuple(nb::arg("score_cutoff") = nb::none()));
    } else if constexpr (B == Args::J || B == Args::JStar) {
        return std::tuple_cat(pair(B == Args::J ? "target" : "targets"),
                              std::make_tuple(nb::kw_only()), prefix_parameters());
    } else if constexpr (B == Args::K) {
        return std::tuple_cat(pair("targets"), std::make_tuple(nb::arg("k") = k_default));
    } else if constexpr (B == Args::JaroWinklerTopK) {
        return std::tuple_cat(pair("targets"),
                              std::make_tuple(nb::kw_only(), nb::arg("k") = k_default),
                              prefix_parameters());
    } else if constexpr (B == Args::SmithWatermanTopK) {
        return std::tuple_cat(pair("targets"),
                              std::make_tuple(nb::kw_only(), nb::arg("k") = k_default),
                              alignment_parameters());
    } else if constexpr (B == Args::Extract) {
        return std::tuple_cat(pair("targets"),
                              std::make_tuple(nb::kw_only(), nb::arg("scorer"),
                                              nb::arg("k") = k_default));
    } else if constexpr (B == Args::RegisterScorer) {
        return std::make_tuple(object_arg("fn"), nb::arg("scorer_id"));
    } else if constexpr (B == Args::Cdist) {
        return detail::cdist_list(std::tuple<>(), std::tuple<>());
    } else if constexpr (B == Args::CdistAboveThreshold) {
        return detail::cdist_list(std::make_tuple(nb::arg("threshold")), std::tuple<>());
    } else if constexpr (B == Args::CdistTopK) {
        return detail::cdist_list(std::make_tuple(nb::arg("k")),
                                  std::make_tuple(nb::arg("reject_duplicates") = false));
    } else {
        static_assert(B != B, "argument list without annotations");
    }
}

// A number argument converted by the binding layer's caster for T, which
// may call the object's `__index__` or `__float__`: the conversion runs
// inside exit_safe.  Its name in signatures and errors is T's.
template <class T>
struct ExitSafeNumber {
    T value;
};

namespace detail {

template <class T>
using SafeParam = std::conditional_t<std::is_arithmetic_v<std::remove_cvref_t<T>>,
                                     ExitSafeNumber<std::remove_cvref_t<T>>, T>;

template <class T>
decltype(auto) unwrap(SafeParam<T> &arg) {
    if constexpr (std::is_arithmetic_v<std::remove_cvref_t<T>>)
        return arg.value;
    else
        return std::forward<T>(arg);
}

template <class F, class R, class... P>
auto with_safe_numbers(F &&fn, R (*)(P...)) {
    return [fn = std::forward<F>(fn)](SafeParam<P>... args) -> R {
        return fn(unwrap<P>(args)...);
    };
}

// The parameter list of a function pointer or of a lambda's call operator.
template <class F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using pointer = R (*)(P...);
};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (*)(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...)> : Signature<R (*)(P...)> {};

}  // namespace detail

// Registers fn on scope (a module or a class) under name with list B.  No
// doc string; the binding layer's automatic return value policy.
template <Args B, class Scope, class F>
void def_row(Scope &scope, const char *name, F &&fn) {
    auto safe = detail::with_safe_numbers(
        std::forward<F>(fn), typename detail::Signature<std::remove_cvref_t<F>>::pointer{});
    std::apply(
        [&](auto &&...extra) {
            scope.def(name, std::move(safe), std::forward<decltype(extra)>(extra)...);
        },
        block_args<B>());
}

// Whether T may be copied by the binding layer: the result and prepared
// classes are plain values, the threshold iterator owns running workers.
enum class Copy { yes, no };

// Raises the Python error (nb::python_error) that making a class `name` in
// m would meet where it cannot be reported: the binding layer sets a new
// class's __qualname__ and __module__ inside code that may not throw, and a
// script's audit hook that refuses those assignments ("object.__setattr__")
// would end the process there.  The same assignments are made first on a
// stand-in class of the same name and module, so a refusal makes the
// module's import fail with the hook's error.
void check_class_attributes(nb::module_ &m, const char *name);

// A class without constructor, base or doc string: instances come only from
// the module's functions.  The binding layer takes T's destructor, move and
// (for Copy::yes) copy as its hooks; members(cls) adds the class's members;
// `slots` (null-terminated, or none) are type slots of its own, such as the
// cyclic collector's traverse and clear.  A C++ type is known to the
// binding layer once per process, so a module object created again (a
// re-import) gets the existing class as attribute.
template <class T, Copy copy = Copy::yes, class Members>
void def_class(nb::module_ &m, const char *name, Members &&members,
               PyType_Slot *slots = nullptr) {
    static_assert(std::is_nothrow_destructible_v<T>);
    static_assert(std::is_move_constructible_v<T>);
    static_assert(std::is_copy_constructible_v<T> == (copy == Copy::yes),
                  "copyability must match the class's declared kind");
    if (nb::handle existing = nb::type<T>()) {
        m.attr(name) = existing;
        return;
    }
    check_class_attributes(m, name);
    if (slots) {
        nb::class_<T> cls(m, name, nb::type_slots(slots));
        std::forward<Members>(members)(cls);
    } else {
        nb::class_<T> cls(m, name);
        std::forward<Members>(members)(cls);
    }
}

// The same for a class without members (the prepared objects).
template <class T, Copy copy = Copy::yes>
void def_class(nb::module_ &m, const char *name) {
    def_class<T, copy>(m, name, [](nb::class_<T> &) {});
}

QV_NAMESPACE_END

namespace nanobind::detail {
// The binding layer's own conversion, with the one step that runs Python
// code (int() or float() of an object that is neither) taken out of its
// noexcept functions and run inside exit_safe; the exact result is then
// converted by the binding layer as before.  bool runs no Python code.
template <class T>
struct type_caster<::quorvan::ExitSafeNumber<T>> {
    NB_TYPE_CASTER(::quorvan::ExitSafeNumber<T>, make_caster<T>::Name)
    bool from_python(handle src, uint8_t flags, cleanup_list *cleanup) noexcept {
        make_caster<T> inner;
        PyObject *o = src.ptr();
        const bool convert = flags & uint8_t(cast_flags::convert);
        bool ok = false;
        if constexpr (std::is_same_v<T, bool>) {
            ok = inner.from_python(src, flags, cleanup);
        } else if constexpr (std::is_floating_point_v<T>) {
            static_assert(std::is_same_v<T, double>, "double arguments only");
            if (PyFloat_CheckExact(o) || !convert) {
                ok = inner.from_python(src, flags, cleanup);
            } else {
                const double d = ::quorvan::py::to_float(o);
                if (d != -1.0 || !PyErr_Occurred()) {
                    inner.value = d;
                    ok = true;
                } else {
                    ::quorvan::py::clear_error();
                }
            }
        } else {
            if (PyLong_CheckExact(o) || !convert || PyFloat_Check(o)) {
                ok = inner.from_python(src, flags, cleanup);
            } else if (PyObject *exact = ::quorvan::py::to_int(o)) {
                ok = inner.from_python(exact, 0, cleanup);
                ::quorvan::let_go(exact);
            } else {
                ::quorvan::py::clear_error();
            }
        }
        if (ok) value.value = inner.value;
        return ok;
    }
};
}  // namespace nanobind::detail
